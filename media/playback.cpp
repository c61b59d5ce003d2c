#include "app/app.h"

// Placeholder until playback is built.
void App::toggle_play() {}
void App::play_video() {}
