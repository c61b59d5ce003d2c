#pragma once

// Tells screen readers what the window's own widgets are: the main window is a frame, named by
// its title, and the cut strip a chart whose value is the frame shown. Once per run; each call
// after the first does nothing.
void install_window_accessibility();
