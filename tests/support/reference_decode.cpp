/*
 * Decodes videos with the ffmpeg and ffprobe programs, giving tests frames, times and durations to
 * compare another decoder with. run_for_output runs either program and returns nothing on failure,
 * which the parsers turn into an empty result, so callers should check that something came back.
 * Frames arrive as one stream of PNG or PPM images, which is cut apart and returned as 8-bit BGR
 * matrices. mean_difference stands apart from this and measures how far two images differ.
 */
#include "reference_decode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cctype>
#include <map>

namespace {

QByteArray run_for_output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // The wait also fails when the program could not be started, not only after two minutes.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

// Reads one whitespace-separated number of a PPM header at `at`, moving past it.
int header_number(const QByteArray& bytes, qsizetype& at) {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    // Stays 0 when no digit stands here.
    int value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
        value = value * 10 + (bytes[at++] - '0');
    }
    return value;
}

// One entry of the video stream as ffprobe states it, empty when it cannot be read.
QString stream_entry(const QString& path, const QString& entry) {
    // The output options strip the section wrapper and the key, so that only the value and a line
    // break remain.
    return QString::fromUtf8(
               run_for_output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "stream=" + entry, "-of",
                                          "default=noprint_wrappers=1:nokey=1", path}))
        .trimmed();
}

// Where ffmpeg's scaler is told 4:2:0 chroma samples sit, in 1/256 of a luma sample from the top
// left luma sample, for each siting a stream may declare.
const std::map<QString, std::pair<int, int>> kChromaPositions{
    {"left", {0, 128}}, {"center", {128, 128}},   {"topleft", {0, 0}},
    {"top", {128, 0}},  {"bottomleft", {0, 256}}, {"bottom", {128, 256}},
};

// Most significant byte first: 0, 0, 1, 2 gives 258. The caller makes sure that four bytes are
// there.
quint32 big_endian_number(const QByteArray& bytes, qsizetype at) {
    quint32 value = 0;
    for (qsizetype index = at; index < at + 4; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

// Splits PNG files written one after the other into the files: each ends with its IEND chunk.
std::vector<QByteArray> split_pngs(const QByteArray& stream) {
    std::vector<QByteArray> files;
    qsizetype start = 0;
    qsizetype at = 8;  // past the signature
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so even an empty
    // one takes 12 bytes.
    while (at + 12 <= stream.size()) {
        const qsizetype length = big_endian_number(stream, at);
        const QByteArray type = stream.mid(at + 4, 4);
        // The length counts the data alone: a header chunk with 13 bytes of data moves the
        // position from 8 to 33.
        at += 12 + length;
        if (type != "IEND") continue;
        files.push_back(stream.mid(start, at - start));
        // The next file begins here, and its 8-byte signature is skipped like the first one's. A
        // file cut off before its end chunk is never added.
        start = at;
        at += 8;
    }
    return files;
}

}  // namespace

// PNG can hold 16 bits a channel, so deeper video keeps its precision until it is reduced to 8
// bits here.
std::vector<cv::Mat> ffmpeg_png_frames(const QString& path) {
    QStringList arguments{"-nostdin", "-v",    "error",     "-i",         path,
                          "-map",     "0:v:0", "-fps_mode", "passthrough"};
    const QString format = stream_entry(path, "pix_fmt");
    const auto siting = kChromaPositions.find(stream_entry(path, "chroma_location"));
    // The scaler is told the siting only for 4:2:0 video that declares one from the table;
    // otherwise ffmpeg's own default holds. A yuv420p stream marked "left" gets in_h_chr_pos=0 and
    // in_v_chr_pos=128.
    if (format.contains("420") && siting != kChromaPositions.end()) {
        arguments << "-vf"
                  << QString("scale=in_h_chr_pos=%1:in_v_chr_pos=%2")
                         .arg(siting->second.first)
                         .arg(siting->second.second);
    }
    arguments << "-f"
              << "image2pipe"
              << "-c:v"
              << "png"
              << "-";
    std::vector<cv::Mat> frames;
    for (const QByteArray& png : split_pngs(run_for_output("ffmpeg", arguments))) {
        // The inner matrix borrows the PNG's bytes, which imdecode only reads. Without
        // IMREAD_ANYDEPTH it would reduce 16-bit images to 8 bits itself, before the rounding
        // below.
        const cv::Mat written = cv::imdecode(
            cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, const_cast<char*>(png.constData())),
            cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH);
        cv::Mat bgr = written;
        // Maps the full 16-bit range onto the 8-bit one with rounding: 65535 becomes 255 and 51400
        // becomes 200.
        if (written.depth() == CV_16U) written.convertTo(bgr, CV_8U, 255.0 / 65535.0);
        frames.push_back(bgr);
    }
    return frames;
}

bool deeper_than_8_bits(const QString& path) {
    // A missing or non-numeric entry converts to 0 and so counts as not deeper.
    return stream_entry(path, "bits_per_raw_sample").toInt() > 8;
}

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
        // Widened before multiplying, so that the product is not computed in int.
        const qsizetype size = qsizetype(width) * height * 3;
        // A last frame whose pixels were cut short is left out.
        if (at + size > stream.size()) break;
        cv::Mat rgb(height, width, CV_8UC3, const_cast<char*>(stream.constData() + at));
        // rgb only borrows the stream's bytes. The conversion gives bgr pixels of its own, which
        // outlive the stream, and a fresh matrix each round keeps the frames apart.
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
            // Times of 0.04 and 0.08 put the next frame at 0.12. With fewer than two times to go
            // by, the failed conversion's 0 is stored instead.
            seconds.push_back(2 * seconds[count - 1] - seconds[count - 2]);
        } else {
            seconds.push_back(time);
        }
    }
    // Times are made relative to the first frame: 1.40 and 1.44 become 0 and 0.04.
    const double first = seconds.empty() ? 0 : seconds.front();
    for (double& time : seconds) time -= first;
    return seconds;
}

std::optional<double> ffprobe_video_duration(const QString& path) {
    const QByteArray json =
        run_for_output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=duration", "-of", "json", path});
    bool known = false;
    // ffprobe writes the duration as a string. A failed run, no video stream or no stated duration
    // all end in an empty string here, so known stays false and nothing is returned.
    const double duration =
        QJsonDocument::fromJson(json)["streams"][0]["duration"].toString().toDouble(&known);
    return known ? std::optional<double>(duration) : std::nullopt;
}

double mean_difference(const QImage& a, const QImage& b) {
    // 255 is the largest mean there can be, so images of different sizes count as wholly
    // different.
    if (a.size() != b.size()) return 255;
    const QImage first = a.convertToFormat(QImage::Format_RGB32);
    const QImage second = b.convertToFormat(QImage::Format_RGB32);
    // x and y borrow the pixels of first and second, which must live until the mean is taken. The
    // line length is passed along because rows may be padded.
    const cv::Mat x(first.height(), first.width(), CV_8UC4, const_cast<uchar*>(first.constBits()),
                    static_cast<std::size_t>(first.bytesPerLine()));
    const cv::Mat y(second.height(), second.width(), CV_8UC4,
                    const_cast<uchar*>(second.constBits()),
                    static_cast<std::size_t>(second.bytesPerLine()));
    cv::Mat difference;
    cv::absdiff(x, y, difference);
    const cv::Scalar mean = cv::mean(difference);
    // On little-endian machines the fourth channel is RGB32's filler byte; counting it would water
    // down the difference in colour.
    return (mean[0] + mean[1] + mean[2]) / 3;
}
