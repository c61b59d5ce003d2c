#include "media/audio_sdl.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

void stop_sdl_audio() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

void ensure_sdl_audio() {
    static std::mutex guard;  // guards `started`
    static bool started = false;
    const std::lock_guard lock(guard);
    if (started) return;
    // Qt owns the process's signals: without this hint SDL would turn Ctrl+C into an
    // SDL quit event that nobody reads, and the program would no longer stop.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Zelvoro");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw std::runtime_error(std::string("cannot start sound output: ") + SDL_GetError());
    }
    std::atexit(stop_sdl_audio);
    started = true;
}

SdlAudioDevice::SdlAudioDevice(const SDL_AudioSpec& wanted, int allowed_changes) {
    id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, allowed_changes);
    if (id == 0) {
        throw std::runtime_error(std::string("cannot open the sound device: ") + SDL_GetError());
    }
}

SdlAudioDevice::~SdlAudioDevice() {
    close();
}

void SdlAudioDevice::set_paused(bool paused) {
    if (id != 0) SDL_PauseAudioDevice(id, paused ? 1 : 0);
}

void SdlAudioDevice::close() {
    if (id == 0) return;
    SDL_CloseAudioDevice(id);
    id = 0;
}
