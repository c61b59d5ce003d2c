#pragma once

#include <QWidget>

// Hides a widget for as long as it lives and shows it again if it was shown, so that the many
// children added to it or taken from it meanwhile are laid out and shown in one pass rather than
// one at a time.
class HiddenWhileRebuilt {
public:
    explicit HiddenWhileRebuilt(QWidget& widget) : widget(widget), was_visible(widget.isVisible()) {
        widget.hide();
    }
    ~HiddenWhileRebuilt() {
        if (was_visible) widget.show();
    }
    HiddenWhileRebuilt(const HiddenWhileRebuilt&) = delete;
    HiddenWhileRebuilt& operator=(const HiddenWhileRebuilt&) = delete;

private:
    QWidget& widget;
    bool was_visible;
};
