#include <QApplication>
#include <QLabel>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "gallery/thumbnail_label.h"
#include "gallery/thumbnail_rules.h"
#include "media/frame_fit.h"

namespace {

// A frame with detail down to single pixels (fine lines on a gradient), so that a picture drawn
// at the logical size and stretched differs from one drawn for the screen's pixels.
FrameImage detailed_frame(int width, int height) {
    FrameImage frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool line = x % 3 == 0 || y % 4 == 0;
            frame.at<cv::Vec3b>(y, x) = line ? cv::Vec3b(255, 255, 255)
                                             : cv::Vec3b(static_cast<uchar>(x * 255 / width),
                                                         static_cast<uchar>(y * 255 / height), 40);
        }
    }
    return frame;
}

QSize to_qsize(cv::Size size) {
    return {size.width, size.height};
}

// The pixmap's pixels as an RGB image, its device pixel ratio (checked apart) left out.
QImage rgb_pixels(const QPixmap& pixmap) {
    QImage pixels = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    pixels.setDevicePixelRatio(1);
    return pixels;
}

}  // namespace

// Pictures on a screen of twice the density (QT_SCALE_FACTOR=2): the same logical sizes as on an
// ordinary screen, drawn from twice as many pixels each way.
class TestHighDensity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void device_pixels_of_a_logical_size_data();
    void device_pixels_of_a_logical_size();
    void preview_is_drawn_for_the_screen_pixels_data();
    void preview_is_drawn_for_the_screen_pixels();
    void thumbnails_are_drawn_for_the_screen_pixels();
};

void TestHighDensity::initTestCase() {
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestHighDensity::device_pixels_of_a_logical_size_data() {
    QTest::addColumn<QSize>("logical");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("pixels");
    QTest::newRow("ordinary screen") << QSize(120, 67) << 1.0 << QSize(120, 67);
    QTest::newRow("twice the density") << QSize(120, 67) << 2.0 << QSize(240, 134);
    QTest::newRow("150 %, halves rounded up") << QSize(120, 67) << 1.5 << QSize(180, 101);
    QTest::newRow("125 %, rounded to nearest") << QSize(641, 361) << 1.25 << QSize(801, 451);
    QTest::newRow("never below one pixel") << QSize(120, 1) << 0.25 << QSize(30, 1);
}

void TestHighDensity::device_pixels_of_a_logical_size() {
    QFETCH(QSize, logical);
    QFETCH(double, ratio);
    QFETCH(QSize, pixels);
    QCOMPARE(to_qsize(device_pixel_size({logical.width(), logical.height()}, ratio)), pixels);
}

void TestHighDensity::preview_is_drawn_for_the_screen_pixels_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("logical");
    // The window is not laid out, so the preview offers 640 x 360 logical pixels.
    QTest::newRow("full HD, shrunk to the area") << QSize(1920, 1080) << QSize(640, 360);
    QTest::newRow("portrait, shrunk to the height") << QSize(720, 1280) << QSize(202, 360);
    QTest::newRow("small frame keeps its logical size") << QSize(320, 240) << QSize(320, 240);
}

void TestHighDensity::preview_is_drawn_for_the_screen_pixels() {
    QFETCH(QSize, frame);
    QFETCH(QSize, logical);
    App app;
    const FrameImage picture = detailed_frame(frame.width(), frame.height());
    app._display_main_preview(picture);

    const QPixmap shown = app.video_preview_label->pixmap();
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QCOMPARE(shown.deviceIndependentSize().toSize(), logical);
    QCOMPARE(shown.size(), 2 * logical);
    // Scaled once, straight from the frame to the screen's pixels.
    QCOMPARE(rgb_pixels(shown),
             scaled_frame_image(picture, {2 * logical.width(), 2 * logical.height()}));
}

void TestHighDensity::thumbnails_are_drawn_for_the_screen_pixels() {
    App app;
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    app.extracted_frames =
        as_stills({detailed_frame(1920, 1080), detailed_frame(96, 54), detailed_frame(360, 640)});
    app._display_thumbnails();
    QCoreApplication::processEvents();

    for (std::size_t index = 0; index < app.extracted_frames.size(); ++index) {
        const FrameImage frame = app.extracted_frames[index].picture();
        const QSize logical = to_qsize(thumbnail_size(frame.size()));
        const auto* label = app.thumbnail_widgets[index]->findChild<ThumbnailLabel*>();
        const QPixmap thumbnail = label->pixmap();
        QCOMPARE(thumbnail.devicePixelRatio(), 2.0);
        QCOMPARE(thumbnail.size(), 2 * logical);
        QCOMPARE(rgb_pixels(thumbnail),
                 scaled_frame_image(frame, {2 * logical.width(), 2 * logical.height()}));
        // The gallery lays the thumbnail out at its logical size, as on an ordinary screen.
        QCOMPARE(thumbnail.deviceIndependentSize().toSize(), logical);
        QCOMPARE(label->width(), logical.width());
    }
}

int main(int argc, char* argv[]) {
    // Read by the toolkit when the application starts.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    TestHighDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_high_density.moc"
