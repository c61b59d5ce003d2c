/*
 * Adds the frame on screen to the gallery and rebuilds the gallery from a list of entries. Ticks
 * live in the checkboxes, so gallery_entries must copy them out before show_gallery clears
 * everything; the new entry is put into that copy, which then becomes the whole gallery.
 */
#include <QCheckBox>
#include <QPushButton>

#include "app/app.h"
#include "app/busy_cursor.h"
#include "media/frame_grab.h"
#include "scenes/failure_trace.h"
#include "scenes/frame_identity.h"

void App::add_shown_frame() {
    if (!video_path) return;
    if (is_playing) stop_playback();
    BusyCursor busy;
    if (closed) return;
    Still still;
    try {
        // The store is made on the first added frame and reused for later ones.
        if (!added_stills) added_stills = StillStore::create({});
        still = added_stills->add(grab_full_frame(*video_path, shown_frame, video_index));
    } catch (const std::exception& error) {
        busy.release();
        show_error("エラー", QString("フレームを追加できませんでした: %1").arg(error.what()));
        return;
    }
    // A picture already in the gallery is not added twice; its existing thumbnail is selected
    // instead, and its tick is left as it was.
    if (const auto same = first_identical(still, extracted_frames)) {
        _on_thumbnail_click(static_cast<int>(*same));
        return;
    }
    std::vector<GalleryEntry> entries = gallery_entries();
    // The place is both where the entry goes in and, after the rebuild, the index of its
    // thumbnail, so the click below selects the new frame.
    const std::size_t at = time_order_place(entries, shown_frame);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at),
                   {still, {shown_frame, true}, true});
    show_gallery(entries);
    _on_thumbnail_click(static_cast<int>(at));
}

void App::show_gallery(const std::vector<GalleryEntry>& entries) {
    clear_gallery();
    if (entries.empty()) return;
    for (const GalleryEntry& entry : entries) {
        extracted_frames.push_back(entry.still);
        extracted_frame_places.push_back(entry.place);
    }
    // The loop below indexes checked_vars without a bounds check, so this step has to leave a
    // checkbox for every entry, in the same order.
    run_step("show the thumbnails", [&] { _display_thumbnails(); });
    for (std::size_t index = 0; index < entries.size(); ++index) {
        checked_vars[index]->setChecked(entries[index].ticked);
    }
    // Ties the frames to the current video, whose name save_checked_frames uses for the files.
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
