/*
 * Saves the ticked gallery frames and tells the user how it went. save_checked_frames gathers the
 * stills, picks the folder and name parts, and hands the export to a background task; report_saved
 * then turns the finished report into message boxes, with show_saved offering to open the folder.
 * The closed flag is tested again at points where the window may have gone away, so that no box is
 * opened for it.
 */
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/app.h"
#include "app/busy_cursor.h"
#include "export/failure_report.h"
#include "export/frame_export.h"
#include "export/output_folder.h"
#include "export/output_name.h"

namespace {

QString from_utf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void App::save_checked_frames() {
    if (is_playing) stop_playback();

    // The stills are copied into a list of their own, so the export works from this selection and
    // not from the gallery's members.
    std::vector<Still> ticked_frames;
    for (std::size_t index = 0; index < checked_vars.size(); ++index) {
        if (checked_vars[index]->isChecked() && index < extracted_frames.size()) {
            ticked_frames.push_back(extracted_frames[index]);
        }
    }
    if (ticked_frames.empty()) {
        show_warning("警告", "保存するフレームにチェックを入れてください。");
        return;
    }

    BusyCursor busy;
    if (closed) return;
    std::filesystem::path output_dir;
    FrameExportReport report;
    try {
        output_dir = prepare_output_folder(base_dir, user_pictures_folder());
        // Named after the video the frames came from, even if opening another one failed since.
        const std::filesystem::path video =
            frames_video_path.value_or(video_path.value_or(std::filesystem::path()));
        // The time is read once, before the export, so every file of one save carries the same
        // stamp; save_clock, when set, replaces the system clock.
        const std::tm now = save_clock ? save_clock() : current_local_time();
        const std::string base_name = clean_base_name(video_base_name(video));
        TaskProgress progress(static_cast<std::int64_t>(ticked_frames.size()));
        // The task fills report and reads the locals by reference, so run_in_background must not
        // return before the task has ended.
        run_in_background("画像を保存中…", progress, [&] {
            report = export_frames_as_png(ticked_frames, output_dir, base_name,
                                          time_stamp_text(now), progress);
        });
    } catch (const std::exception& error) {
        // The busy cursor is released before the box opens, as it would otherwise last until the
        // user answers.
        busy.release();
        if (!closed) {
            show_error("エラー", QString("保存中にエラーが発生しました: %1").arg(error.what()));
        }
        return;
    }
    busy.release();
    if (!closed) report_saved(report, output_dir);
}

// The success box offers to show the folder, with OK as the default answer.
void App::show_saved(const QString& text, const std::filesystem::path& output_dir) {
    QMessageBox box(QMessageBox::Information, "成功", text, QMessageBox::Ok, this);
    QPushButton* open_button = box.addButton("フォルダを開く", QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // exec() runs its own event loop, so the window can be closed while the box is up; closed is
    // therefore tested before anything else is done.
    if (closed || box.clickedButton() != open_button) return;
    const QUrl folder = QUrl::fromLocalFile(from_utf8(output_dir.string()));
    if (!open_folder(folder)) {
        show_warning(
            "警告",
            QString("フォルダを開けませんでした。\n場所: %1").arg(from_utf8(output_dir.string())));
    }
}

// Failures are reported apart from the outcome, so two boxes can follow each other: with 3 frames
// saved and 2 failed, the success box comes first, then the error box. If every frame failed, only
// the error box appears.
void App::report_saved(const FrameExportReport& report, const std::filesystem::path& output_dir) {
    const QString place = from_utf8(output_dir.string());
    if (report.cancelled) {
        show_information("情報",
                         QString("保存をキャンセルしました。%1 フレームは保存済みです。\n場所: %2")
                             .arg(report.saved_count)
                             .arg(place));
    } else if (report.saved_count > 0) {
        // The path is filled in last, so a "%1" inside a folder name is not taken for a
        // placeholder.
        show_saved(QString("%1 フレームの保存に成功しました。\n場所: %2")
                       .arg(report.saved_count)
                       .arg(place),
                   output_dir);
    }
    if (!report.failed_files.empty()) {
        const FailureReport failures = save_failure_report(report.failed_files);
        show_error("保存エラー", failures.text, failures.details);
    }
}
