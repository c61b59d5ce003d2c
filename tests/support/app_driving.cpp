/*
 * Turns user gestures into Qt events for the preview, and frames, labels and slider geometry into
 * values a test can compare. as_previewed and shown_image are the two sides of one check, what a
 * frame should look like and what the label holds, both in RGB32. The helpers keep no state
 * between calls. Those that use QVERIFY return void, and a failed check there leaves only the
 * helper, not the test that called it.
 */
#include "app_driving.h"

#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "app/app.h"
#include "media/frame_fit.h"

std::filesystem::path fs_path(const QString& path) {
    return path.toStdString();
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Size and type come first because cv::norm throws on arrays that differ in them; an empty Mat
// from a failed read simply counts as different.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

std::vector<cv::Mat> read_all_frames(const QString& path) {
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    std::vector<cv::Mat> frames;
    // The reader fills this one Mat again and again, so each frame is cloned before the next read
    // can overwrite it.
    cv::Mat frame;
    while (reader.read(frame)) frames.push_back(frame.clone());
    return frames;
}

QImage frame_to_image(const cv::Mat& bgr_frame) {
    cv::Mat rgb;
    cv::cvtColor(bgr_frame, rgb, cv::COLOR_BGR2RGB);
    // QImage only borrows the buffer; copy() makes the image own its pixels.
    return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step),
                  QImage::Format_RGB888)
        .copy();
}

QImage scaled_frame_image(const cv::Mat& bgr_frame, cv::Size size) {
    if (size == bgr_frame.size()) return frame_to_image(bgr_frame);
    cv::Mat scaled;
    cv::resize(bgr_frame, scaled, size, 0, 0, cv::INTER_AREA);
    return frame_to_image(scaled);
}

QImage shown_image(const App& app) {
    return app.video_preview_label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// The area follows the size video_frame has at the moment of the call, so lay the window out first
// and do not resize it before comparing.
QImage as_previewed(const App& app, const cv::Mat& frame) {
    const cv::Size area = preview_area(app.video_frame->width(), app.video_frame->height());
    return scaled_frame_image(frame, fit_into_area(frame.size(), area))
        .convertToFormat(QImage::Format_RGB32);
}

namespace {

// QSlider's own initStyleOption is protected, so the fields the style needs are copied here by
// hand.
QRect slider_part(const QSlider* slider, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
}

}  // namespace

QPoint seek_handle_centre(const QSlider* slider) {
    return slider_part(slider, QStyle::SC_SliderHandle).center();
}

// With the groove starting at x 10 and 200 wide, a fraction of 0.25 gives x 60.
QPoint seek_groove_point(const QSlider* slider, double fraction) {
    const QRect groove = slider_part(slider, QStyle::SC_SliderGroove);
    return {groove.left() + static_cast<int>(fraction * groove.width()), groove.center().y()};
}

int number_shown(const QImage& picture) {
    constexpr int kBars = 12;
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    int number = 0;
    for (int bar = 0; bar < kBars; ++bar) {
        // The middle half of the bar, over the middle half of the height, averaged over the grain.
        const int left = grey.width() * (4 * bar + 1) / (4 * kBars);
        // In a picture 480 wide, bar 1 covers columns 40 to 79, of which 50 to 69 are read.
        const int right = grey.width() * (4 * bar + 3) / (4 * kBars);
        double sum = 0;
        int count = 0;
        for (int y = grey.height() / 4; y < grey.height() * 3 / 4; ++y) {
            const uchar* row = grey.constScanLine(y);
            // A picture too narrow for a middle half still gives one column a bar.
            for (int x = left; x < std::max(right, left + 1); ++x, ++count) sum += row[x];
        }
        const double level = count > 0 ? sum / count : 0;
        if (level > 64 && level < 192) return -1;
        // Bar 0 is the lowest bit: bars 0 and 2 white, the rest black, read as 5.
        if (level >= 192) number |= 1 << bar;
    }
    return number;
}

void drop_on_preview(App& app, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    drop_on_preview(app, mime);
}

// The drop is sent only if the preview accepted the drag. sendEvent returns after the event is
// handled, so `mime` need only outlive this call.
void drop_on_preview(App& app, const QMimeData& mime) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app.video_preview_label, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app.video_preview_label, &drop);
}

// Playback must be running: without a tick within the spy's default five seconds the check fails.
void wait_for_a_tick(App& app) {
    QSignalSpy tick(app.after_id, &QTimer::timeout);
    QVERIFY(tick.wait());
}

std::vector<Still> as_stills(const std::vector<cv::Mat>& frames) {
    const auto store = StillStore::create({});
    std::vector<Still> stills;
    for (const cv::Mat& frame : frames) stills.push_back(store->add(frame.clone()));
    return stills;
}
