#pragma once

class QCoreApplication;

// Installs Qt's own Japanese texts (the file dialog, the message boxes' standard buttons, the
// context menus of text fields) into the application, whatever the user's locale: every other
// text of the window is Japanese. Returns false when the translation is not installed; the
// toolkit's texts then stay in English and everything else works the same.
bool install_toolkit_japanese(QCoreApplication& application);
