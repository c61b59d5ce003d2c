/*
 * Saves stills one after another as PNG files, collecting successes and failures in one report. A
 * single serial runs through the whole loop by reference: the file writer moves it past taken
 * names, and save_one steps it once more after each frame, failed ones included. The folder is
 * synced once at the end instead of after each file.
 */
#include "export/frame_export.h"

#include <functional>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "export/new_file_writer.h"
#include "export/output_name.h"

namespace {

// Encodes and writes one frame under the next free serial, and tells the report how it went.
void save_one(const Still& frame, const std::filesystem::path& output_dir,
              const std::function<std::string(int)>& name_for, int& serial,
              FrameExportReport& report) {
    try {
        std::vector<unsigned char> png;
        if (!cv::imencode(".png", frame.picture(), png)) {
            // A frame that fails to encode still uses up its number, since the return skips the
            // increment at the end: if the second frame fails as 002, the third starts at 003.
            report.failed_files.push_back(name_for(serial++) + " (エンコード失敗)");
            return;
        }
        const std::filesystem::path written =
            write_new_numbered_file(output_dir, png, serial, name_for);
        if (is_complete_file(written, png.size())) {
            ++report.saved_count;
            report.saved_files.push_back(written);
        } else {
            report.failed_files.push_back(name_for(serial) + " (書き込み後ファイル未検出)");
        }
    } catch (const std::system_error& error) {
        // The writer leaves serial at the number it was trying, so the message names that file.
        // Other exception types pass through and end the whole export.
        report.failed_files.push_back(name_for(serial) + " (IOエラー: " + error.code().message() +
                                      ")");
    }
    ++serial;
}

}  // namespace

FrameExportReport export_frames_as_png(const std::vector<Still>& frames,
                                       const std::filesystem::path& output_dir,
                                       const std::string& cleaned_base_name,
                                       const std::string& time_stamp, TaskProgress& progress) {
    const auto name_for = [&](int serial) {
        return output_file_name(cleaned_base_name, time_stamp, serial);
    };
    FrameExportReport report;
    int serial = 1;
    for (const Still& frame : frames) {
        if (progress.cancelled()) {
            report.cancelled = true;
            break;
        }
        save_one(frame, output_dir, name_for, serial, report);
        progress.advance();
    }
    // A cancelled run reaches this too, so the names of files written before the stop are also
    // synced.
    if (!report.saved_files.empty()) sync_directory(output_dir);
    return report;
}
