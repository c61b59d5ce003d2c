#pragma once

#include <SDL.h>

// SDL's sound output: the audio subsystem, started once per process, and one open device.

// Starts SDL's audio subsystem on first use (any thread) and stops it at exit.
// Throws std::runtime_error with SDL's description when no sound driver can be started.
void ensure_sdl_audio();

// An open, initially paused SDL audio device that pulls its samples through a callback.
// Closing waits until the callback has returned for the last time, so the callback's
// userdata only has to outlive this object.
class SdlAudioDevice {
public:
    // Throws std::runtime_error with SDL's description when the device cannot be opened.
    SdlAudioDevice(const SDL_AudioSpec& wanted, int allowed_changes);
    ~SdlAudioDevice();

    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    // The format SDL granted, which may differ from the one asked for where allowed.
    const SDL_AudioSpec& granted_format() const { return granted; }

    // Returns once the callback is no longer running, so that state it reads may be changed.
    void set_paused(bool paused);

    void close();

private:
    SDL_AudioDeviceID id = 0;
    SDL_AudioSpec granted{};
};
