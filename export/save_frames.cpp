#include "app/app.h"

// Placeholder until saving is built.
void App::save_checked_frames() {}
