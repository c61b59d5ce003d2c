// Writes, for every clip that a truth.txt lists, the cues the cut decision reads, for
// bench/fit_cut_decision.py to fit the decision on:
//   cue_dump FOLDER OUT [--jobs N] [--from-kept] [--scores]
// OUT/NAME.cues keeps each frame's measures (decoding is the slow part; --from-kept reads them
// back instead of decoding again), OUT/NAME.full.f32 and OUT/NAME.luma.f32 hold each frame's
// window of cues (window_cues, kWindowCueCount float32 values a frame, in frame order) in full
// colour and in brightness alone, and OUT/cue_names.txt names the cues in order. --scores also
// writes OUT/NAME.full.score and OUT/NAME.luma.score, each frame's score (float32) as the decision
// built into this program gives it, so that a fit can be checked against what the detector reads.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "media/frame_decoder.h"
#include "scenes/cuts/cue_window.h"
#include "scenes/cuts/cut_finder.h"
#include "scenes/frame_scorer.h"

namespace {

namespace fs = std::filesystem;

static_assert(std::is_trivially_copyable_v<FrameScores>);

// Changes whenever FrameScores does, so that kept measures of another layout are not read.
constexpr std::uint32_t kKeptLayout = 0x5a430000u + sizeof(FrameScores);

struct Options {
    fs::path folder;
    fs::path out;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool from_kept = false;
    bool scores = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: cue_dump FOLDER OUT [--jobs N] [--from-kept] [--scores]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    if (argc < 3) usage();
    Options options{argv[1], argv[2]};
    for (int index = 3; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--jobs" && index + 1 < argc) {
            options.jobs = unsigned(std::max(1, std::atoi(argv[++index])));
        } else if (word == "--from-kept") {
            options.from_kept = true;
        } else if (word == "--scores") {
            options.scores = true;
        } else {
            usage();
        }
    }
    return options;
}

std::vector<std::string> clip_names(const fs::path& folder) {
    std::ifstream truth(folder / "truth.txt");
    if (!truth) throw std::runtime_error("cannot read " + (folder / "truth.txt").string());
    std::vector<std::string> names;
    std::string line;
    while (std::getline(truth, line)) {
        std::istringstream words(line);
        std::string name;
        if (words >> name) names.push_back(name);
    }
    return names;
}

std::vector<FrameScores> measure(const fs::path& video) {
    FrameDecoder decoder(video);
    FramePreparer preparer;
    FrameScorer scorer;
    decoder.decode([&](const AVFrame& frame) {
        scorer.add(preparer.prepare(frame));
        return true;
    });
    return scorer.take_scores();
}

void write_kept(const fs::path& file, const std::vector<FrameScores>& frames) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&kKeptLayout), sizeof kKeptLayout);
    out.write(reinterpret_cast<const char*>(frames.data()),
              std::streamsize(frames.size() * sizeof(FrameScores)));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<FrameScores> read_kept(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint32_t layout = 0;
    in.read(reinterpret_cast<char*>(&layout), sizeof layout);
    if (!in || layout != kKeptLayout)
        throw std::runtime_error(file.string() + " is of another layout");
    std::vector<FrameScores> frames((fs::file_size(file) - sizeof layout) / sizeof(FrameScores));
    in.read(reinterpret_cast<char*>(frames.data()),
            std::streamsize(frames.size() * sizeof(FrameScores)));
    return frames;
}

void write_windows(const fs::path& file, const std::vector<FrameScores>& frames, bool luma_only) {
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const WindowCues cues = window_cues(frames, std::int64_t(i), luma_only);
        out.write(reinterpret_cast<const char*>(cues.data()), sizeof cues);
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_scores(const fs::path& file, const std::vector<FrameScores>& frames, bool luma_only) {
    const std::vector<float> scores = decision_scores(frames, luma_only);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(scores.data()),
              std::streamsize(scores.size() * sizeof(float)));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

void dump(const Options& options, const std::string& name) {
    const fs::path stem = options.out / fs::path(name).stem();
    const fs::path kept = stem.string() + ".cues";
    std::vector<FrameScores> frames;
    if (options.from_kept && fs::exists(kept)) {
        frames = read_kept(kept);
    } else {
        frames = measure(options.folder / name);
        write_kept(kept, frames);
    }
    write_windows(stem.string() + ".full.f32", frames, false);
    write_windows(stem.string() + ".luma.f32", frames, true);
    if (options.scores) {
        write_scores(stem.string() + ".full.score", frames, false);
        write_scores(stem.string() + ".luma.score", frames, true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    try {
        fs::create_directories(options.out);
        {
            std::ofstream names(options.out / "cue_names.txt");
            for (const std::string_view name : window_cue_names()) names << name << '\n';
        }
        const std::vector<std::string> clips = clip_names(options.folder);
        std::atomic<std::size_t> next{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (unsigned job = 0; job < options.jobs; ++job) {
            workers.emplace_back([&] {
                for (std::size_t at = next++; at < clips.size(); at = next++) {
                    try {
                        dump(options, clips[at]);
                    } catch (const std::exception& error) {
                        std::fprintf(stderr, "cue_dump: %s: %s\n", clips[at].c_str(), error.what());
                        ++failures;
                    }
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        std::printf("{\"clips\": %zu, \"failures\": %d}\n", clips.size(), failures.load());
        return failures ? 1 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cue_dump: %s\n", error.what());
        return 1;
    }
}
