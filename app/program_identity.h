#pragma once

class QApplication;

// Tells the desktop which program this is: its name, version and icon, and the desktop entry it
// was started from, by which a Wayland compositor finds the icon and the menu name.
void set_program_identity(QApplication& application);
