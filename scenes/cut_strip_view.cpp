#include <QCheckBox>
#include <QHBoxLayout>
#include <QSlider>

#include "app/app.h"
#include "app/handler_guard.h"
#include "scenes/cut_strip.h"

// The strip sits in a row of its own under the playback row, lined up with the seek bar.
void App::build_cut_strip_row() {
    cut_strip_frame = new QWidget(left_frame);
    auto* row = new QHBoxLayout(cut_strip_frame);
    row->setContentsMargins(0, 0, 0, 0);
    cut_strip = new CutStrip(cut_strip_frame);
    cut_strip->setAccessibleName("シーンの変化");
    cut_strip->seconds_of = [this](std::int64_t frame) {
        return cap ? cap->frame_seconds(frame) : 0.0;
    };
    cut_strip->shown_frame = [this] { return static_cast<std::int64_t>(shown_frame); };
    row->addWidget(cut_strip);
    cut_strip_frame->hide();
    left_frame->layout()->addWidget(cut_strip_frame);
}

void App::wire_cut_strip() {
    connect(cut_strip, &CutStrip::frame_clicked, this, [this](std::int64_t frame) {
        run_guarded("on_seek_release", [&] {
            seek_bar->setValue(static_cast<int>(frame));
            on_seek_release();
        });
    });
    // 感度 and 最小シーン長 move only the marks; 輝度のみ changes every frame's value too.
    const auto marks_changed = [this] {
        run_guarded("update_cut_strip_marks", [this] { update_cut_strip_marks(); });
    };
    connect(threshold_scale, &QSlider::valueChanged, this, marks_changed);
    connect(min_scene_len_scale, &QSlider::valueChanged, this, marks_changed);
    connect(luma_only_check, &QCheckBox::toggled, this,
            [this] { run_guarded("update_cut_strip", [this] { update_cut_strip(); }); });
}

// Shows what the kept scores of the open video say for the settings chosen now, against the cuts
// of the gallery shown; hidden until a detection has run on this video.
void App::update_cut_strip() {
    std::vector<float> changes;
    if (video_path && detected_settings) {
        changes = scene_detector.kept_changes(*video_path, luma_only());
    }
    if (changes.empty()) {
        gallery_cuts.clear();
        cut_strip->set_content({});
        cut_strip_frame->hide();
        return;
    }
    gallery_cuts = scene_detector.kept_cuts(*video_path, *detected_settings);
    cut_strip->set_content(
        {std::move(changes), scene_threshold, static_cast<float>(threshold_scale->maximum()), {}});
    update_cut_strip_marks();
    cut_strip_frame->show();
    align_cut_strip();
}

// Where a detection with the settings chosen now would cut, from the kept scores alone.
void App::update_cut_strip_marks() {
    if (!video_path || cut_strip->content().changes.empty()) return;
    const SceneCutSettings chosen{scene_threshold, min_scene_len, luma_only()};
    cut_strip->set_marks(scene_threshold,
                         strip_marks(gallery_cuts, scene_detector.kept_cuts(*video_path, chosen)));
}

// The seek bar's place in the playback row changes with the play button's text and the window's
// width; the strip follows it.
void App::align_cut_strip() {
    const int left = seek_bar->mapTo(left_frame, QPoint(0, 0)).x();
    const int right = left_frame->width() - left - seek_bar->width();
    cut_strip_frame->layout()->setContentsMargins(left, 0, std::max(right, 0), 4);
}
