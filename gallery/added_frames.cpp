#include <QCheckBox>
#include <QPushButton>

#include "app/app.h"
#include "app/busy_cursor.h"
#include "media/frame_grab.h"
#include "scenes/failure_trace.h"
#include "scenes/frame_identity.h"

// Adds the picture the preview shows: the player's frame, or the still a thumbnail click showed,
// which is selected where the gallery holds it already.
void App::add_shown_frame() {
    if (!video_path) return;
    if (is_playing) stop_playback();
    if (preview_still) {
        add_to_gallery(preview_still->still, preview_still->place.frame);
        return;
    }
    BusyCursor busy;
    if (closed) return;
    // A frame far from the key frame before it, in a big video, takes a while to decode: the
    // progress dialog shows it as for a detection.
    const int frame = shown_frame;
    const std::int64_t key = cap ? cap->key_frame_at_or_before(frame).value_or(0) : 0;
    TaskProgress progress(frame - key);
    cv::Mat picture;
    Still still;
    try {
        const TaskEnd end = run_in_background("フレームを追加中…", progress, [&] {
            picture = grab_full_frame(*video_path, frame, video_index, [&progress] {
                progress.throw_if_cancelled();
                progress.advance();
            });
        });
        if (closed || end == TaskEnd::cancelled) return;
        if (!added_stills) added_stills = StillStore::create({});
        still = added_stills->add(picture);
    } catch (const std::exception& error) {
        busy.release();
        show_error("エラー", QString("フレームを追加できませんでした: %1").arg(error.what()));
        return;
    }
    add_to_gallery(still, frame);
}

// Selects the entry identical to `still`, or adds it as a ticked entry of the user's own at its
// place in time.
void App::add_to_gallery(const Still& still, std::int64_t frame) {
    if (const auto same = first_identical(still, extracted_frames)) {
        _on_thumbnail_click(static_cast<int>(*same));
        return;
    }
    const std::size_t at = time_order_place(gallery_entries(), frame);
    // Every entry has its place written, so that the new one's lands beside its still.
    extracted_frame_places.resize(extracted_frames.size());
    const auto offset = static_cast<std::ptrdiff_t>(at);
    extracted_frames.insert(extracted_frames.begin() + offset, still);
    extracted_frame_places.insert(extracted_frame_places.begin() + offset, {frame, true});
    run_step("show the thumbnail", [&] { insert_thumbnail(at); });
    checked_vars[at]->setChecked(true);
    gallery_shown_for_video();
    _on_thumbnail_click(static_cast<int>(at));
}

void App::show_gallery(const std::vector<GalleryEntry>& entries) {
    clear_gallery();
    if (entries.empty()) return;
    for (const GalleryEntry& entry : entries) {
        extracted_frames.push_back(entry.still);
        extracted_frame_places.push_back(entry.place);
    }
    run_step("show the thumbnails", [&] { _display_thumbnails(); });
    for (std::size_t index = 0; index < entries.size(); ++index) {
        checked_vars[index]->setChecked(entries[index].ticked);
    }
    gallery_shown_for_video();
}

// The gallery now holds stills of the open video, and its buttons act on them.
void App::gallery_shown_for_video() {
    frames_video_path = video_path;
    save_frame_btn->setEnabled(true);
    check_all_btn->setEnabled(true);
}

// The gallery shown, each entry with its place and its tick.
std::vector<GalleryEntry> App::gallery_entries() const {
    std::vector<GalleryEntry> entries;
    for (std::size_t index = 0; index < extracted_frames.size(); ++index) {
        entries.push_back({extracted_frames[index], place_of(index),
                           index < checked_vars.size() && checked_vars[index]->isChecked()});
    }
    return entries;
}

std::vector<GalleryEntry> App::entries_added_by_hand() const {
    std::vector<GalleryEntry> added = gallery_entries();
    // Only the copy is filtered; the gallery itself keeps its frames.
    std::erase_if(added, [](const GalleryEntry& entry) { return !entry.place.added_by_hand; });
    return added;
}

StillPlace App::place_of(std::size_t index) const {
    // An index without a recorded place gets a default one instead of reading past the end.
    return index < extracted_frame_places.size() ? extracted_frame_places[index] : StillPlace{};
}
