#pragma once

class App;

// SIGTERM (a logout, a shutdown, `kill`) and SIGINT (Ctrl+C in the terminal) end the program as
// a close of the window does; see App::end_on_signal. The signal itself only wakes the event
// loop, which does the rest. Called once, after the application object is made; `app` outlives
// the event loop.
void end_on_termination_signals(App& app);
