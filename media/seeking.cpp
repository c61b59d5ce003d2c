#include "app/app.h"

// Placeholder until seeking is built.
void App::on_seek_release() {}
