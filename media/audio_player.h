#pragma once

#include <filesystem>
#include <memory>
#include <optional>

// The sound track of a video, played through SDL, and the media clock that paces the picture.
// Both keep to the picture's time line, which starts at the video's first frame: the sound plays
// at the times its timestamps give, with silence wherever it starts late or breaks off for a
// while, and the clock runs through that silence as through sound.
// Decoding runs on a thread of its own; every public operation is called from the GUI thread.
class AudioPlayer {
public:
    // Opens the file's main sound track, positioned at its start and playing.
    // Throws std::runtime_error with a readable description when the track cannot be played.
    // A file without any sound track opens: it plays nothing and reports no position.
    explicit AudioPlayer(const std::filesystem::path& video);
    ~AudioPlayer();

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void pause();
    void resume();

    // Media time in seconds of the sample being heard now, counted from the first picture;
    // none while no time is known (no sound track, the track has ended, or the player is closed).
    std::optional<double> get_position() const;

    // Continues from the given media time; the position reads that time at once. Throws
    // std::runtime_error on failure.
    void seek(double seconds);

    // Stops the sound and releases everything; the player is not used afterwards.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
