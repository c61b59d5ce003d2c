// Scores the scene-cut detector against clips with known cuts, as made by
// make_scene_eval_clips.sh, in full colour and with brightness only, and prints the counts and F1
// of each as one JSON line; the clips where a mode errs go to standard error:
//   scene_eval FOLDER [--threshold N] [--min-scene-len N]
// A found cut is right when it lies within one frame of a true cut, or inside a gradual
// transition (one cut each); every other found cut is a false one, every true cut or transition
// left without one a miss. Beside F1 it counts the gradual transitions found, those of them whose
// cut (and so its still) lies inside the blend rather than where the new picture is whole, and the
// false cuts in clips that have no cut at all (distractors: flashes, shake, pans).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scenes/scene_cut_detector.h"

namespace {

struct Clip {
    std::string file;
    std::vector<std::int64_t> cuts;
    std::vector<std::pair<std::int64_t, std::int64_t>> transitions;  // first and last frame
};

struct Tally {
    int right = 0;
    int false_cuts = 0;
    int missed = 0;
    int transitions = 0;        // gradual transitions in the clips
    int transitions_found = 0;  // ... that got their cut
    int stills_in_blend = 0;    // ... on a frame inside the blend (see still_in_blend)
    int distractor_cuts = 0;    // false cuts in clips that have no cut at all
    double f1() const {
        const int all = 2 * right + false_cuts + missed;
        return all ? 2.0 * right / all : 1.0;
    }
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: scene_eval FOLDER [--threshold N] [--min-scene-len N]\n");
    std::exit(2);
}

// A line: "NAME.mp4 cuts 40 100 transitions 75-125".
Clip parse_clip(const std::string& line) {
    std::istringstream words(line);
    Clip clip;
    words >> clip.file;
    std::string word;
    bool in_transitions = false;
    while (words >> word) {
        if (word == "cuts" || word == "transitions") {
            in_transitions = word == "transitions";
        } else if (in_transitions) {
            const std::size_t dash = word.find('-');
            clip.transitions.emplace_back(std::stoll(word.substr(0, dash)),
                                          std::stoll(word.substr(dash + 1)));
        } else {
            clip.cuts.push_back(std::stoll(word));
        }
    }
    return clip;
}

std::vector<Clip> read_truth(const std::filesystem::path& folder) {
    std::ifstream file(folder / "truth.txt");
    if (!file) throw std::runtime_error("no truth.txt in " + folder.string());
    std::vector<Clip> clips;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty()) clips.push_back(parse_clip(line));
    }
    return clips;
}

// Whether a transition's cut on `found` shows the blend rather than the new picture: it lies before
// the blend's last frame by more than a tenth of the blend, and by more than two frames (a fade's
// last steps hardly show).
bool still_in_blend(std::int64_t found, std::int64_t first, std::int64_t last) {
    return found < last - std::max<std::int64_t>(2, (last - first + 1) / 10);
}

// Counts into `tally`; returns whether every cut was right, nothing was missed and no still lies
// inside a blend.
bool score_clip(const Clip& clip, const std::vector<DetectedScene>& scenes, Tally& tally) {
    std::vector<bool> cut_taken(clip.cuts.size());
    std::vector<bool> transition_taken(clip.transitions.size());
    bool all_right = true;
    for (std::size_t index = 1; index < scenes.size(); ++index) {
        const std::int64_t found = scenes[index].first_frame;
        bool right = false;
        for (std::size_t cut = 0; cut < clip.cuts.size() && !right; ++cut) {
            if (!cut_taken[cut] && std::llabs(found - clip.cuts[cut]) <= 1) {
                right = cut_taken[cut] = true;
            }
        }
        for (std::size_t gradual = 0; gradual < clip.transitions.size() && !right; ++gradual) {
            const auto [first, last] = clip.transitions[gradual];
            if (!transition_taken[gradual] && found >= first - 1 && found <= last + 1) {
                right = transition_taken[gradual] = true;
                if (still_in_blend(found, first, last)) {
                    ++tally.stills_in_blend;
                    all_right = false;
                }
            }
        }
        right ? ++tally.right : ++tally.false_cuts;
        all_right = all_right && right;
    }
    for (const bool taken : cut_taken) tally.missed += taken ? 0 : 1;
    for (const bool taken : transition_taken) {
        tally.missed += taken ? 0 : 1;
        tally.transitions_found += taken ? 1 : 0;
    }
    tally.transitions += static_cast<int>(clip.transitions.size());
    if (clip.cuts.empty() && clip.transitions.empty()) {
        tally.distractor_cuts += static_cast<int>(scenes.size()) - 1;
    }
    return all_right && std::find(cut_taken.begin(), cut_taken.end(), false) == cut_taken.end() &&
           std::find(transition_taken.begin(), transition_taken.end(), false) ==
               transition_taken.end();
}

void report_error(const Clip& clip, bool luma_only, const std::vector<DetectedScene>& scenes) {
    std::ostringstream found;
    for (std::size_t index = 1; index < scenes.size(); ++index) {
        found << ' ' << scenes[index].first_frame;
    }
    std::fprintf(stderr, "%s %s: cuts at%s\n", clip.file.c_str(),
                 luma_only ? "brightness only" : "full colour", found.str().c_str());
}

std::string tally_json(const Tally& tally) {
    std::ostringstream json;
    json << "{\"right\": " << tally.right << ", \"false\": " << tally.false_cuts
         << ", \"missed\": " << tally.missed << ", \"f1\": " << tally.f1()
         << ", \"transitions_found\": " << tally.transitions_found
         << ", \"transitions\": " << tally.transitions
         << ", \"stills_in_blend\": " << tally.stills_in_blend
         << ", \"false_on_distractors\": " << tally.distractor_cuts << "}";
    return json.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage();
    const std::filesystem::path folder = argv[1];
    SceneCutSettings settings;
    for (int index = 2; index < argc; ++index) {
        const std::string option = argv[index];
        if (index + 1 >= argc) usage();
        const int value = std::atoi(argv[++index]);
        if (value < 1) usage();
        if (option == "--threshold") {
            settings.threshold = value;
        } else if (option == "--min-scene-len") {
            settings.min_scene_len = value;
        } else {
            usage();
        }
    }
    try {
        const std::vector<Clip> clips = read_truth(folder);
        Tally full;
        Tally luma;
        SceneCutDetector detector;
        for (const Clip& clip : clips) {
            for (const bool luma_only : {false, true}) {
                settings.luma_only = luma_only;
                const auto scenes = detector.detect(folder / clip.file, settings);
                if (!score_clip(clip, scenes, luma_only ? luma : full)) {
                    report_error(clip, luma_only, scenes);
                }
            }
        }
        std::printf("{\"clips\": %zu, \"full_colour\": %s, \"brightness_only\": %s}\n",
                    clips.size(), tally_json(full).c_str(), tally_json(luma).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scene_eval: %s\n", error.what());
        return 1;
    }
}
