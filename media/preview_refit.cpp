#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "app/app.h"
#include "media/frame_fit.h"
#include "media/frame_grab.h"

// The preview's picture follows the preview's size at once, scaled from the picture shown, and is
// drawn afresh from its frame once the size has settled while paused, so that a larger preview is
// as sharp as a frame shown there. Playing, the next frame comes at the new size anyway.
void App::refit_preview() {
    const QPixmap shown = video_preview_label->pixmap();
    if (shown.isNull() || preview_picture_size.empty()) return;
    const PreviewTarget target = preview_target();
    const cv::Size pixels = device_pixel_size(fit_into_area(preview_picture_size, target.area),
                                              target.device_pixel_ratio);
    const QSize wanted(pixels.width, pixels.height);
    if (shown.size() == wanted && shown.devicePixelRatio() == target.device_pixel_ratio) return;
    QPixmap scaled = shown.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(target.device_pixel_ratio);
    video_preview_label->setPixmap(scaled);
    preview_refit->start();
}

void App::show_preview_exactly() {
    if (is_playing) return;
    if (preview_still) {
        _display_main_preview(preview_still->still.picture());
    } else if (video_path && cap) {
        _display_main_preview(grab_full_frame(*video_path, shown_frame, video_index));
    }
}
