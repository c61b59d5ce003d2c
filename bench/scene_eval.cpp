// Scores the scene-cut detector against clips with known cuts, in full colour and with brightness
// only, and prints each mode's counts and F1 as one JSON line, in all, by fold and by kind of
// scene change and distractor; every error goes to standard error, a miss with the largest change
// near the truth:
//   scene_eval FOLDER [--threshold N] [--min-scene-len N] [--folds F,F...] [--jobs N]
//              [--found FILE]
// FOLDER/truth.txt lists each clip as make_training_corpus.py, make_real_eval_clips.sh and
// make_scene_eval_clips.sh write it: "NAME [fold F ...] cuts C[:KIND]... transitions A-B[:KIND]...
// [distractors A-B:KIND...]", a transition running from its first blended frame to the first
// frame that shows the new shot whole. A found cut is right when it lies within one frame of a
// true cut, or inside a transition or up to 8 frames after it (one cut each); every other found
// cut is false, every true cut or transition left without one a miss. --found scores the cuts
// that FILE lists ("NAME full|luma CUT...", one line per clip and mode) instead of detecting.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scenes/scene_cut_detector.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kTransitionGrace = 8;

// Spans that are no distractor of their own: a shot's own pan, zoom or drift, and overlays or looks
// that run over a whole clip and its cuts. False cuts in them are counted by kind, but they are not
// among the distractors that false cuts are counted per hundred of.
bool is_distractor(const std::string& kind) {
    return kind != "camera_motion" && kind != "watermark" && kind != "ticker" &&
           kind != "film_look";
}

struct Span {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::string kind;
};

struct Clip {
    std::string file;
    int fold = 0;
    std::vector<Span> cuts;  // first == last
    std::vector<Span> transitions;
    std::vector<Span> distractors;
};

struct Count {
    int got = 0;
    int of = 0;
};

struct Tally {
    int right = 0;
    int false_cuts = 0;
    int missed = 0;
    int hard_cuts = 0;
    int hard_exact = 0;  // found on their very frame
    int transitions = 0;
    int transitions_found = 0;
    int stills_in_blend = 0;   // transitions found on a frame well inside the blend
    int distractors = 0;       // see is_distractor
    int distractor_false = 0;  // false cuts on their frames
    std::map<std::string, Count> by_kind;
    std::map<std::string, Count> false_by_distractor;  // got: false cuts, of: distractors

    double f1() const {
        const int all = 2 * right + false_cuts + missed;
        return all ? 2.0 * right / all : 1.0;
    }
    void add(const Tally& other);
};

void Tally::add(const Tally& other) {
    right += other.right;
    false_cuts += other.false_cuts;
    missed += other.missed;
    hard_cuts += other.hard_cuts;
    hard_exact += other.hard_exact;
    transitions += other.transitions;
    transitions_found += other.transitions_found;
    stills_in_blend += other.stills_in_blend;
    distractors += other.distractors;
    distractor_false += other.distractor_false;
    for (const auto& [kind, count] : other.by_kind) {
        by_kind[kind].got += count.got;
        by_kind[kind].of += count.of;
    }
    for (const auto& [kind, count] : other.false_by_distractor) {
        false_by_distractor[kind].got += count.got;
        false_by_distractor[kind].of += count.of;
    }
}

struct Options {
    fs::path folder;
    SceneCutSettings settings;
    std::vector<int> folds;  // all when empty
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::optional<fs::path> found;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: scene_eval FOLDER [--threshold N] [--min-scene-len N] [--folds F,F...] "
                 "[--jobs N] [--found FILE]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    if (argc < 2) usage();
    Options options;
    options.folder = argv[1];
    for (int index = 2; index < argc; ++index) {
        const std::string option = argv[index];
        if (index + 1 >= argc) usage();
        const std::string value = argv[++index];
        if (option == "--found") {
            options.found = value;
            continue;
        }
        if (option == "--folds") {
            std::istringstream folds(value);
            for (std::string fold; std::getline(folds, fold, ',');) {
                options.folds.push_back(std::atoi(fold.c_str()));
            }
            continue;
        }
        const int number = std::atoi(value.c_str());
        if (number < 1) usage();
        if (option == "--threshold") {
            options.settings.threshold = number;
        } else if (option == "--min-scene-len") {
            options.settings.min_scene_len = number;
        } else if (option == "--jobs") {
            options.jobs = unsigned(number);
        } else {
            usage();
        }
    }
    return options;
}

// "A-B:KIND", "C:KIND", or either without a kind.
Span parse_span(const std::string& word, const std::string& default_kind) {
    const std::size_t colon = word.find(':');
    const std::string place = word.substr(0, colon);
    Span span;
    span.kind = colon == std::string::npos ? default_kind : word.substr(colon + 1);
    const std::size_t dash = place.find('-');
    span.first = std::stoll(place.substr(0, dash));
    span.last = dash == std::string::npos ? span.first : std::stoll(place.substr(dash + 1));
    return span;
}

Clip parse_clip(const std::string& line) {
    std::istringstream words(line);
    Clip clip;
    words >> clip.file;
    std::string section;
    for (std::string word; words >> word;) {
        if (word == "cuts" || word == "transitions" || word == "distractors") {
            section = word;
        } else if (section.empty()) {
            std::string value;
            words >> value;
            if (word == "fold") clip.fold = std::atoi(value.c_str());
        } else if (section == "cuts") {
            clip.cuts.push_back(parse_span(word, "hard"));
        } else if (section == "transitions") {
            clip.transitions.push_back(parse_span(word, "dissolve"));
        } else {
            clip.distractors.push_back(parse_span(word, "other"));
        }
    }
    // A clip of the older sets with nothing to find is a distractor as a whole.
    if (clip.cuts.empty() && clip.transitions.empty() && clip.distractors.empty()) {
        clip.distractors.push_back({0, std::numeric_limits<std::int64_t>::max() / 2, "whole_clip"});
    }
    return clip;
}

std::vector<Clip> read_truth(const Options& options) {
    std::ifstream file(options.folder / "truth.txt");
    if (!file) throw std::runtime_error("no truth.txt in " + options.folder.string());
    std::vector<Clip> clips;
    for (std::string line; std::getline(file, line);) {
        if (line.empty()) continue;
        Clip clip = parse_clip(line);
        const bool wanted =
            options.folds.empty() ||
            std::find(options.folds.begin(), options.folds.end(), clip.fold) != options.folds.end();
        if (wanted) clips.push_back(std::move(clip));
    }
    return clips;
}

// Whether a transition's cut on `found` shows the blend rather than the new picture: it lies before
// the blend's last frame by more than a tenth of the blend, and by more than two frames (a fade's
// last steps hardly show).
bool still_in_blend(std::int64_t found, const Span& blend) {
    return found < blend.last - std::max<std::int64_t>(2, (blend.last - blend.first + 1) / 10);
}

struct Outcome {
    Tally tally;
    std::vector<std::string> errors;
};

// What a clip's detection gives: its cuts, and each frame's change as the threshold weighs it
// (none for cuts read from a file).
struct Detection {
    std::vector<std::int64_t> cuts;
    std::vector<float> changes;
};

std::string largest_change_near(const Detection& detection, const Span& span) {
    if (detection.changes.empty()) return "";
    const auto first = std::max<std::int64_t>(1, span.first - 1);
    const auto end = std::min<std::int64_t>(std::int64_t(detection.changes.size()),
                                            span.last + kTransitionGrace + 1);
    std::int64_t best = -1;
    for (std::int64_t frame = first; frame < end; ++frame) {
        if (best < 0 ||
            detection.changes[std::size_t(frame)] > detection.changes[std::size_t(best)]) {
            best = frame;
        }
    }
    if (best < 0) return "";
    std::ostringstream text;
    text << " (largest change " << detection.changes[std::size_t(best)] << " on frame " << best
         << ")";
    return text.str();
}

Outcome score_clip(const Clip& clip, const Detection& detection) {
    Outcome outcome;
    Tally& tally = outcome.tally;
    std::vector<bool> taken(detection.cuts.size());
    const auto take = [&](std::int64_t first, std::int64_t last) -> std::optional<std::int64_t> {
        for (std::size_t index = 0; index < detection.cuts.size(); ++index) {
            const std::int64_t found = detection.cuts[index];
            if (!taken[index] && found >= first && found <= last) {
                taken[index] = true;
                return found;
            }
        }
        return std::nullopt;
    };
    for (const Span& cut : clip.cuts) {
        const auto found = take(cut.first - 1, cut.first + 1);
        ++tally.hard_cuts;
        ++tally.by_kind[cut.kind].of;
        if (!found) {
            outcome.errors.push_back("missed " + cut.kind + " cut " + std::to_string(cut.first) +
                                     largest_change_near(detection, cut));
            continue;
        }
        ++tally.by_kind[cut.kind].got;
        if (*found == cut.first) ++tally.hard_exact;
    }
    for (const Span& blend : clip.transitions) {
        const auto found = take(blend.first - 1, blend.last + kTransitionGrace);
        ++tally.transitions;
        ++tally.by_kind[blend.kind].of;
        if (!found) {
            outcome.errors.push_back("missed " + blend.kind + " " + std::to_string(blend.first) +
                                     "-" + std::to_string(blend.last) +
                                     largest_change_near(detection, blend));
            continue;
        }
        ++tally.by_kind[blend.kind].got;
        ++tally.transitions_found;
        if (still_in_blend(*found, blend)) ++tally.stills_in_blend;
    }
    tally.right = int(std::count(taken.begin(), taken.end(), true));
    tally.missed = int(clip.cuts.size() + clip.transitions.size()) - tally.right;
    for (const Span& distractor : clip.distractors) {
        ++tally.false_by_distractor[distractor.kind].of;
        if (is_distractor(distractor.kind)) ++tally.distractors;
    }
    for (std::size_t index = 0; index < detection.cuts.size(); ++index) {
        if (taken[index]) continue;
        const std::int64_t found = detection.cuts[index];
        ++tally.false_cuts;
        // A distractor laid over a moving shot answers for a false cut before the motion does.
        const Span* on = nullptr;
        for (const Span& distractor : clip.distractors) {
            if (found >= distractor.first - 2 && found <= distractor.last + kTransitionGrace &&
                (!on || !is_distractor(on->kind))) {
                on = &distractor;
            }
        }
        if (on) {
            ++tally.false_by_distractor[on->kind].got;
            if (is_distractor(on->kind)) ++tally.distractor_false;
        }
        outcome.errors.push_back("false cut " + std::to_string(found) +
                                 (on ? " on " + on->kind : ""));
    }
    return outcome;
}

Detection detect(SceneCutDetector& detector, const fs::path& video,
                 const SceneCutSettings& settings) {
    Detection detection;
    const auto scenes = detector.detect(video, settings);
    for (std::size_t index = 1; index < scenes.size(); ++index) {
        detection.cuts.push_back(scenes[index].first_frame);
    }
    detection.changes = detector.kept_changes(video, settings.luma_only);
    return detection;
}

// "NAME full|luma CUT..." lines.
std::map<std::string, std::vector<std::int64_t>> read_found(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::map<std::string, std::vector<std::int64_t>> found;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        std::string mode;
        if (!(words >> name >> mode)) continue;
        auto& cuts = found[name + " " + mode];
        for (std::int64_t cut; words >> cut;) cuts.push_back(cut);
    }
    return found;
}

std::string counts_json(const std::map<std::string, Count>& counts) {
    std::ostringstream json;
    json << '{';
    bool first = true;
    for (const auto& [kind, count] : counts) {
        json << (first ? "" : ", ") << '"' << kind << "\": [" << count.got << ", " << count.of
             << ']';
        first = false;
    }
    json << '}';
    return json.str();
}

std::string tally_json(const Tally& tally) {
    std::ostringstream json;
    json << "{\"right\": " << tally.right << ", \"false\": " << tally.false_cuts
         << ", \"missed\": " << tally.missed << ", \"f1\": " << tally.f1() << ", \"hard_exact\": ["
         << tally.hard_exact << ", " << tally.hard_cuts << "]"
         << ", \"transitions_found\": [" << tally.transitions_found << ", " << tally.transitions
         << "], \"stills_in_blend\": " << tally.stills_in_blend << ", \"false_on_distractors\": ["
         << tally.distractor_false << ", " << tally.distractors
         << "], \"found_by_kind\": " << counts_json(tally.by_kind)
         << ", \"false_by_distractor\": " << counts_json(tally.false_by_distractor) << "}";
    return json.str();
}

struct ModeResult {
    Tally all;
    std::map<int, Tally> by_fold;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    try {
        const std::vector<Clip> clips = read_truth(options);
        const auto found = options.found ? read_found(*options.found)
                                         : std::map<std::string, std::vector<std::int64_t>>();
        ModeResult modes[2];
        std::mutex results_lock;  // guards modes and standard error
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        const auto work = [&] {
            SceneCutDetector detector;
            for (std::size_t at = next++; at < clips.size() && !failed; at = next++) {
                const Clip& clip = clips[at];
                for (const bool luma_only : {false, true}) {
                    SceneCutSettings settings = options.settings;
                    settings.luma_only = luma_only;
                    Detection detection;
                    try {
                        if (options.found) {
                            const auto listed =
                                found.find(clip.file + (luma_only ? " luma" : " full"));
                            if (listed != found.end()) detection.cuts = listed->second;
                        } else {
                            detection = detect(detector, options.folder / clip.file, settings);
                        }
                    } catch (const std::exception& error) {
                        std::fprintf(stderr, "scene_eval: %s: %s\n", clip.file.c_str(),
                                     error.what());
                        failed = true;
                        return;
                    }
                    const Outcome outcome = score_clip(clip, detection);
                    const std::lock_guard hold(results_lock);
                    modes[luma_only].all.add(outcome.tally);
                    modes[luma_only].by_fold[clip.fold].add(outcome.tally);
                    for (const std::string& error : outcome.errors) {
                        std::fprintf(stderr, "%s %s: %s\n", clip.file.c_str(),
                                     luma_only ? "brightness only" : "full colour", error.c_str());
                    }
                }
            }
        };
        std::vector<std::thread> workers;
        for (unsigned job = 0; job < options.jobs; ++job) workers.emplace_back(work);
        for (std::thread& worker : workers) worker.join();
        if (failed) return 1;
        for (const bool luma_only : {false, true}) {
            std::ostringstream folds;
            for (const auto& [fold, tally] : modes[luma_only].by_fold) {
                folds << (folds.tellp() > 0 ? ", " : "") << '"' << fold << "\": " << tally.f1();
            }
            std::printf("{\"mode\": \"%s\", \"clips\": %zu, \"f1_by_fold\": {%s}, \"all\": %s}\n",
                        luma_only ? "brightness_only" : "full_colour", clips.size(),
                        folds.str().c_str(), tally_json(modes[luma_only].all).c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scene_eval: %s\n", error.what());
        return 1;
    }
}
