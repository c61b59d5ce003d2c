#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QScrollArea>

#include "app/app.h"
#include "app/handler_guard.h"
#include "gallery/gallery_layout.h"
#include "gallery/thumbnail_rules.h"

namespace {

// How far along the gallery an arrow key moves the selection; 0 for any other key.
int arrow_step(int key) {
    switch (key) {
        case Qt::Key_Left:
            return -1;
        case Qt::Key_Right:
            return 1;
        case Qt::Key_Up:
            return -kGalleryColumns;
        case Qt::Key_Down:
            return kGalleryColumns;
        default:
            return 0;
    }
}

}  // namespace

// The focused gallery by keyboard: the arrows select the thumbnail beside the selected one and
// show it large, as a click does; Space ticks or unticks the selected one. Returns whether the key
// was the gallery's.
bool App::gallery_key(const QKeyEvent& key) {
    if (key.modifiers() & ~Qt::KeypadModifier) return false;
    const auto count = static_cast<int>(thumbnail_widgets.size());
    if (key.key() == Qt::Key_Space) {
        if (!selected_thumbnail_index || *selected_thumbnail_index >= count) return false;
        checked_vars[static_cast<std::size_t>(*selected_thumbnail_index)]->click();
        return true;
    }
    const int step = arrow_step(key.key());
    if (step == 0) return false;
    const std::optional<int> next = keyed_entry(selected_thumbnail_index, count, step);
    if (!next) return true;
    if (next != selected_thumbnail_index) {
        run_guarded("_on_thumbnail_click", [&] { _on_thumbnail_click(*next); });
    }
    frames_canvas->ensureWidgetVisible(thumbnail_widgets[static_cast<std::size_t>(*next)]);
    return true;
}
