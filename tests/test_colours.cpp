#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "modal_watcher.h"
#include "reference_decode.h"

namespace {

// Saturated colour bars beside a moving picture with fine detail: a wrong matrix shifts the bars'
// hues at once, a wrong range their levels, and a misplaced chroma sample smears the detail.
QString bars_beside_detail(const QString& half_size) {
    return QString(
               "smptehdbars=size=%1:rate=25[bars];testsrc2=size=%1:rate=25[detail];"
               "[bars][detail]hstack")
        .arg(half_size);
}

cv::Mat bgr_of(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                   static_cast<std::size_t>(rgb.bytesPerLine()))
        .clone();
}

// Empty when the two pictures have one size and no channel of any pixel is more than a level
// apart; otherwise how far apart they are.
QString differs_by_more_than_rounding(const cv::Mat& picture, const cv::Mat& reference) {
    if (picture.size() != reference.size() || picture.type() != reference.type()) {
        return QString("%1x%2 against %3x%4")
            .arg(picture.cols)
            .arg(picture.rows)
            .arg(reference.cols)
            .arg(reference.rows);
    }
    cv::Mat difference;
    cv::absdiff(picture, reference, difference);
    double largest = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    if (largest <= 1) return {};
    const cv::Scalar mean = cv::mean(difference);
    return QString("up to %1 levels apart, %2 on average")
        .arg(largest)
        .arg((mean[0] + mean[1] + mean[2]) / 3, 0, 'f', 2);
}

}  // namespace

// The preview and the saved stills show a video's colours as the video declares them, as ffmpeg
// converts them.
class TestColours : public QObject {
    Q_OBJECT

private slots:
    void preview_and_saved_still_match_ffmpeg_data();
    void preview_and_saved_still_match_ffmpeg();

private:
    QTemporaryDir folder;
};

void TestColours::preview_and_saved_still_match_ffmpeg_data() {
    QTest::addColumn<QString>("half_size");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QStringList>("encoding");

    const QStringList h264{"-c:v", "libx264", "-preset", "veryfast", "-qp", "10"};
    const auto tagged = [&](const QString& matrix, const QString& primaries,
                            const QString& transfer, const QString& range) {
        return h264 + QStringList{"-colorspace", matrix,   "-color_primaries", primaries,
                                  "-color_trc",  transfer, "-color_range",     range};
    };
    const QString to_bt709 = "colorspace=all=bt709:iall=bt601-6-625:irange=tv";

    QTest::newRow("BT.601, limited range")
        << "360x480"
        << "setparams=colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m:"
           "range=tv,format=yuv420p"
        << tagged("smpte170m", "smpte170m", "smpte170m", "tv");
    QTest::newRow("BT.709, limited range") << "640x720" << to_bt709 + ":range=tv,format=yuv420p"
                                           << tagged("bt709", "bt709", "bt709", "tv");
    QTest::newRow("BT.709, full range") << "640x720" << to_bt709 + ":range=pc,format=yuv420p"
                                        << tagged("bt709", "bt709", "bt709", "pc");
    // HDR is converted through its matrix as it stands, without tone mapping; the chroma samples
    // sit at the top left, as UHD masters have them.
    QTest::newRow("BT.2020, PQ, 10-bit")
        << "640x720"
        << "colorspace=all=bt2020:iall=bt601-6-625:irange=tv:range=tv:format=yuv420p10,"
           "format=yuv420p10le"
        << tagged("bt2020nc", "bt2020", "smpte2084", "tv") +
               QStringList{"-chroma_sample_location", "topleft"};
    QTest::newRow("untagged SD") << "360x480"
                                 << "format=yuv420p" << h264;
    QTest::newRow("untagged HD") << "960x1080"
                                 << "format=yuv420p" << h264;
    QTest::newRow("BT.709, 10-bit")
        << "640x720" << to_bt709 + ":range=tv:format=yuv420p10,format=yuv420p10le"
        << tagged("bt709", "bt709", "bt709", "tv");
}

void TestColours::preview_and_saved_still_match_ffmpeg() {
    QFETCH(QString, half_size);
    QFETCH(QString, filters);
    QFETCH(QStringList, encoding);

    const QString name = QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
    const QString video = folder.filePath(name + ".mkv");
    QVERIFY(run_ffmpeg(QStringList{"-filter_complex", bars_beside_detail(half_size) + "," + filters,
                                   "-frames:v", "3"} +
                       encoding + QStringList{video}));
    const std::vector<cv::Mat> ffmpeg = ffmpeg_png_frames(video);
    QVERIFY(!ffmpeg.empty());
    const cv::Mat& reference = ffmpeg.front();

    App app;
    const QString base = folder.filePath(name);
    QVERIFY(QDir().mkpath(base));
    app.base_dir = base.toStdString();
    // Room for the picture at its own size beside the gallery.
    app.resize(reference.cols + 700, reference.rows + 500);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    ModalWatcher watcher;
    app.select_video_from_path(fs_path(video));
    QVERIFY(app.cap != nullptr);

    const cv::Mat shown = bgr_of(shown_image(app));
    QVERIFY2(shown.size() == reference.size(), "the preview does not show the picture whole");
    const QString preview_difference = differs_by_more_than_rounding(shown, reference);
    QVERIFY2(preview_difference.isEmpty(), qPrintable("preview: " + preview_difference));

    app.detect_scenes();
    QCOMPARE(app.extracted_frames.size(), std::size_t(1));
    QTest::mouseClick(app.check_all_btn, Qt::LeftButton);
    watcher.boxes.clear();
    QTest::mouseClick(app.save_frame_btn, Qt::LeftButton);
    const QDir output(base + "/output");
    const QStringList saved = output.entryList({"*.png"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    const cv::Mat still = cv::imread(output.filePath(saved.front()).toStdString());
    const QString still_difference = differs_by_more_than_rounding(still, reference);
    QVERIFY2(still_difference.isEmpty(), qPrintable("saved still: " + still_difference));
    // At the picture's own size the preview shows the still itself.
    QVERIFY(same_pixels(shown, still));
}

QTEST_MAIN(TestColours)
#include "test_colours.moc"
