#include "app/app.h"

// Placeholder until the gallery is built.
void App::_display_thumbnails() {}
void App::_on_thumbnail_click(int) {}
void App::toggle_check_all() {}
