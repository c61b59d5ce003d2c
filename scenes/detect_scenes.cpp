#include "app/app.h"

// Placeholder until detection is built.
void App::detect_scenes() {}
