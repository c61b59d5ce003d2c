#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// The size a window that asks for `wanted` opens at: shrunk where the window with its frame would
// not fit the screen's available area, never below `minimum`.
QSize first_window_size(QSize wanted, QSize minimum, QSize available, QMargins frame);

// Shows the window at its first size on its screen. The window manager's frame is known only once
// the window is on the screen: then the window is shrunk again, and moved, so that it fits with its
// frame.
void show_fitted_to_screen(QWidget& window);
