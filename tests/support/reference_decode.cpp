#include "reference_decode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <opencv2/imgproc.hpp>

#include <cctype>

namespace {

QByteArray run_for_output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

// Reads one whitespace-separated number of a PPM header at `at`, moving past it.
int header_number(const QByteArray& bytes, qsizetype& at) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    int value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
        value = value * 10 + (bytes[at++] - '0');
    }
    return value;
}

}  // namespace

std::vector<cv::Mat> ffmpeg_frames(const QString& path) {
    const QByteArray stream = run_for_output(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                   "passthrough", "-f", "image2pipe", "-c:v", "ppm", "-"});
    std::vector<cv::Mat> frames;
    qsizetype at = 0;
    while (at + 2 < stream.size() && stream.mid(at, 2) == "P6") {
        at += 2;
        const int width = header_number(stream, at);
        const int height = header_number(stream, at);
        header_number(stream, at);  // the largest value, 255
        ++at;                       // the one whitespace before the pixels
        const qsizetype size = qsizetype(width) * height * 3;
        if (at + size > stream.size()) break;
        cv::Mat rgb(height, width, CV_8UC3, const_cast<char*>(stream.constData() + at));
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        frames.push_back(bgr);
        at += size;
    }
    return frames;
}

std::vector<double> ffprobe_frame_seconds(const QString& path) {
    const QByteArray json =
        run_for_output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "frame=best_effort_timestamp_time", "-of", "json", path});
    std::vector<double> seconds;
    for (const QJsonValue frame : QJsonDocument::fromJson(json)["frames"].toArray()) {
        bool known = false;
        const double time = frame["best_effort_timestamp_time"].toString().toDouble(&known);
        const std::size_t count = seconds.size();
        // A frame flushed out of the decoder at the end may come without a time: it follows the
        // one before at the same distance.
        if (!known && count >= 2) {
            seconds.push_back(2 * seconds[count - 1] - seconds[count - 2]);
        } else {
            seconds.push_back(time);
        }
    }
    const double first = seconds.empty() ? 0 : seconds.front();
    for (double& time : seconds) time -= first;
    return seconds;
}

std::optional<double> ffprobe_video_duration(const QString& path) {
    const QByteArray json =
        run_for_output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=duration", "-of", "json", path});
    bool known = false;
    const double duration =
        QJsonDocument::fromJson(json)["streams"][0]["duration"].toString().toDouble(&known);
    return known ? std::optional<double>(duration) : std::nullopt;
}

double mean_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    const cv::Mat x(first.height(), first.width(), CV_8UC4, const_cast<uchar*>(first.constBits()),
                    static_cast<std::size_t>(first.bytesPerLine()));
    const cv::Mat y(second.height(), second.width(), CV_8UC4,
                    const_cast<uchar*>(second.constBits()),
                    static_cast<std::size_t>(second.bytesPerLine()));
    cv::Mat difference;
    cv::absdiff(x, y, difference);
    const cv::Scalar mean = cv::mean(difference);
    return (mean[0] + mean[1] + mean[2]) / 3;
}
