#pragma once

class QWidget;

// SIGTERM (a logout, a shutdown, `kill`) and SIGINT (Ctrl+C in the terminal) end the program as
// a close of the window does: long work under way is cancelled and stops at a whole file, then
// any message box goes and the event loop returns. The signal itself only wakes the event loop,
// which does the rest. Called once, after the application object is made; `window` outlives the
// event loop.
void close_on_termination_signals(QWidget& window);
