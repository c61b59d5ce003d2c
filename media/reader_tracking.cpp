/*
 * Files the times of grabbed frames under their frame numbers, until the reader's place is lost.
 */
#include "app/app.h"
#include "media/playback_rules.h"

int App::reader_position() const {
    return reader_frame_position(*cap) + reader_count_offset;
}

bool App::grab_in_sequence() {
    if (!cap->grab()) return false;
    note_time_of_frame_read();
    return true;
}

void App::note_time_of_frame_read() {
    if (reader_in_sequence) {
        // The grab has already moved the reader on, so the frame just read is one before its
        // position.
        frame_times.record(reader_position() - 1, cap->get(cv::CAP_PROP_POS_MSEC));
    }
}

void App::forget_frame_times() {
    frame_times.clear();
    detection_times_taken = false;
    frame_index_read = false;
    reader_count_offset = 0;
    reader_in_sequence = true;
}

void App::lose_track_of_reader() {
    reader_count_offset = 0;
    reader_in_sequence = false;
}
