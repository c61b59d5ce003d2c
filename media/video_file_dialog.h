#pragma once

#include <QString>

class QWidget;

// Asks the user for the video to open: the path chosen, or empty when the dialog is cancelled.
// The dialog offers "MP4 ファイル (*.mp4)" first, then "すべてのファイル (*)"; a name typed or
// pasted into it that names an existing regular file opens whichever filter is selected. It is Qt's
// own dialog on every desktop, not the platform's: the platform's dialogs speak the user's language
// rather than the program's and follow their own rules for typed names.
QString ask_for_video_file(QWidget* parent);
