#pragma once

#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

// Asks the user for the video to open: the path chosen, or empty when the dialog is cancelled.
// The dialog offers "MP4 ファイル (*.mp4)" first, then "すべてのファイル (*)"; a name typed or
// pasted into it that names an existing regular file opens whichever filter is selected. It is Qt's
// own dialog on every desktop, not the platform's: the platform's dialogs speak the user's language
// rather than the program's and follow their own rules for typed names.
// It starts in `folder`.
QString ask_for_video_file(QWidget* parent, const QString& folder);

// The folder the dialog starts in: that of the video open now, or of the last one opened, while
// that folder exists; the user's home folder otherwise. Never the working folder, which is the
// program's own while a video is open.
QString dialog_start_folder(const std::optional<std::filesystem::path>& video);
