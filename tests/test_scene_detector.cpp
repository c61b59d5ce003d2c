#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <stdexcept>

#include "app_driving.h"
#include "fixtures.h"
#include "media/frame_decoder.h"
#include "process_status.h"
#include "reference_decode.h"
#include "scenes/frame_digest.h"
#include "scenes/frame_scorer.h"
#include "scenes/scene_cut_detector.h"
#include "scenes/scene_scoring.h"
#include "scenes/small_picture.h"
#include "scenes/steady_shapes.h"
#include "scenes/still_catcher.h"
#include "scenes/still_fetcher.h"
#include "scenes/still_store.h"

using Frames = QList<qint64>;
using Changes = QList<float>;
Q_DECLARE_METATYPE(SceneCutSettings)
Q_DECLARE_METATYPE(cv::Size)
Q_DECLARE_METATYPE(cv::Point)
Q_DECLARE_METATYPE(cv::Scalar)

// Makes the file that a test case reads; false when it could not.
using Preparation = std::function<bool(const QString& target)>;
Q_DECLARE_METATYPE(Preparation)

// What the still of the scene after a cut must look like.
enum class StillLooks {
    any,
    nearer_the_new_shot,  // nearer the new shot's first whole frame than the blend's middle
    not_dark,             // at least 80 % as bright as the new shot's first whole frame
};
Q_DECLARE_METATYPE(StillLooks)

namespace {

// A clip made of lavfi sources, each cut to a number of frames, joined end to end.
struct Segment {
    QString source;  // e.g. "color=c=red", "testsrc2"
    int frames;
};

// Encodes the segments at the given size and rate; `extra_filter` is appended to the joined
// stream's filter chain and `output_arguments` come before the file name.
bool make_segments(const QString& path, const QList<Segment>& segments, const QString& size,
                   const QString& rate, const QString& extra_filter = {},
                   const QStringList& output_arguments = {"-c:v", "libx264", "-preset",
                                                          "veryfast"}) {
    QStringList arguments;
    QString graph;
    QString joined;
    for (int index = 0; index < segments.size(); ++index) {
        const QString& source = segments[index].source;
        const QChar separator = source.contains('=') ? ':' : '=';
        arguments +=
            {"-f", "lavfi", "-i", QString("%1%2s=%3:r=%4").arg(source, separator, size, rate)};
        graph += QString("[%1:v]trim=end_frame=%2,setpts=PTS-STARTPTS[s%1];")
                     .arg(index)
                     .arg(segments[index].frames);
        joined += QString("[s%1]").arg(index);
    }
    graph += QString("%1concat=n=%2:v=1:a=0,format=yuv420p%3[v]")
                 .arg(joined)
                 .arg(segments.size())
                 .arg(extra_filter.isEmpty() ? QString() : "," + extra_filter);
    arguments += {"-filter_complex", graph, "-map", "[v]"};
    arguments += output_arguments;
    arguments += path;
    return run_ffmpeg(arguments);
}

Frames first_frames(const std::vector<DetectedScene>& scenes) {
    Frames frames;
    for (const DetectedScene& scene : scenes) frames.append(scene.first_frame);
    return frames;
}

Frames detect(const QString& path, const SceneCutSettings& settings = {}) {
    SceneCutDetector detector;
    return first_frames(detector.detect(path.toStdString(), settings));
}

// Every frame of the file as the video reader delivers it, reading from start to end.
std::vector<cv::Mat> read_sequentially(const QString& path) {
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    while (reader.read(frame)) frames.push_back(frame.clone());
    return frames;
}

// The frames on which the reader's picture changes completely from the frame before.
Frames picture_changes(const std::vector<cv::Mat>& frames) {
    Frames changes;
    for (std::size_t index = 1; index < frames.size(); ++index) {
        const double mean_difference =
            cv::norm(frames[index], frames[index - 1], cv::NORM_L1) / double(frames[index].total());
        if (mean_difference > 60) changes.append(qint64(index));
    }
    return changes;
}

// A grey picture in a planar YUV format: every luma sample `luma`, chroma neutral.
FramePtr uniform_frame(int width, int height, int luma, AVPixelFormat format) {
    FramePtr frame = make_frame();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 || format == AV_PIX_FMT_YUV444P ? height : height / 2;
        std::memset(frame->data[plane], plane == 0 ? luma : 128,
                    std::size_t(frame->linesize[plane]) * std::size_t(rows));
    }
    return frame;
}

HsvPlanes uniform_hsv(cv::Size size, const cv::Scalar& hsv) {
    const cv::Mat interleaved(size, CV_8UC3, hsv);
    std::vector<cv::Mat> planes;
    cv::split(interleaved, planes);
    return {planes[0], planes[1], planes[2]};
}

// Score series for a clip described by one letter per frame: frames with the same letter show
// the same picture; letters that differ only in case have the same brightness and another hue.
std::vector<FrameScores> scores_of(const QString& pictures) {
    const auto difference = [&](int frame, int back) {
        if (back > frame) return PictureDifference{};
        const QChar now = pictures[frame];
        const QChar before = pictures[frame - back];
        return PictureDifference{now == before ? 0.0f : 100.0f,
                                 now.toLower() == before.toLower() ? 0.0f : 100.0f};
    };
    std::vector<FrameScores> frames(std::size_t(pictures.size()));
    for (int frame = 0; frame < pictures.size(); ++frame) {
        FrameScores& scores = frames[std::size_t(frame)];
        for (int back = 1; back <= kComparedFrames; ++back) {
            scores.back[std::size_t(back - 1)] = difference(frame, back);
        }
        for (std::size_t span = 0; span < kTransitionHalfSpans.size(); ++span) {
            const int half = kTransitionHalfSpans[span];
            scores.spans[span] = {difference(frame, half), difference(frame, 2 * half)};
        }
    }
    return frames;
}

// Score series for a clip described by each frame's change from the one before, on the score's
// scale, with no gradual transition: across several frames the picture differs by the largest
// single change among them, so that a changed picture never comes back. `shapes`, when given,
// are the structure differences in the same way; otherwise the shapes never change.
std::vector<FrameScores> scores_of(const Changes& changes, const Changes& shapes = {}) {
    std::vector<FrameScores> frames(std::size_t(changes.size()));
    for (qsizetype frame = 1; frame < changes.size(); ++frame) {
        float largest = 0;
        float largest_shapes = 0;
        for (int back = 1; back <= kComparedFrames && back <= frame; ++back) {
            largest = std::max(largest, changes[frame - back + 1]);
            largest_shapes = std::max(largest_shapes, shapes.value(frame - back + 1));
            frames[std::size_t(frame)].back[std::size_t(back - 1)] = {largest, largest};
            frames[std::size_t(frame)].structure[std::size_t(back - 1)] = largest_shapes;
        }
    }
    return frames;
}

SceneCutSettings settings_with(int threshold, int min_scene_len, bool luma_only = false) {
    SceneCutSettings settings;
    settings.threshold = threshold;
    settings.min_scene_len = min_scene_len;
    settings.luma_only = luma_only;
    return settings;
}

// The first 60 % of a whole clip, as a download or copy broken off. The odd length ends inside a
// transport stream packet too.
bool write_cut_clip(const QString& target, const QStringList& container) {
    const QString whole = target + ".whole";
    const QStringList h264 = {"-c:v", "libx264", "-preset", "veryfast"};
    QFile file(whole);
    QFile cut(target);
    return make_segments(whole, {{"testsrc2", 100}}, "160x120", "25", {}, h264 + container) &&
           file.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly) &&
           cut.write(file.read((file.size() * 6 / 10) | 1)) > 0;
}

// Feeds the series to a CutFinder in chunks of several sizes, as a decoder delivers frames, and
// describes the first way its decisions differ from find_cuts on the whole series or decide a
// frame before the look-ahead allows; empty when none does.
QString fault_in_chunked_decisions(const std::vector<FrameScores>& whole,
                                   const SceneCutSettings& settings) {
    const std::vector<std::int64_t> expected = find_cuts(whole, settings);
    for (const std::size_t chunk : {1, 2, 3, 7, 16, 1000}) {
        const QString where = QString(" in chunks of %1").arg(chunk);
        CutFinder finder(settings);
        std::vector<FrameScores> arrived;
        std::vector<std::int64_t> found;
        const auto take = [&](const std::vector<std::int64_t>& cuts) {
            for (const std::int64_t cut : cuts) {
                if (!found.empty() && cut <= found.back()) return "cuts out of order" + where;
                if (cut >= finder.decided()) return "a cut on an undecided frame" + where;
                found.push_back(cut);
            }
            return QString();
        };
        for (std::size_t start = 0; start < whole.size(); start += chunk) {
            const std::size_t end = std::min(whole.size(), start + chunk);
            arrived.insert(arrived.end(), whole.begin() + qsizetype(start),
                           whole.begin() + qsizetype(end));
            if (const QString fault = take(finder.advance(arrived, false)); !fault.isEmpty()) {
                return fault;
            }
            const auto known = std::int64_t(arrived.size());
            if (finder.decided() > known || finder.decided() < known - kDecisionLookAhead) {
                return QString("%1 frames decided of %2 known").arg(finder.decided()).arg(known) +
                       where;
            }
        }
        if (const QString fault = take(finder.advance(arrived, true)); !fault.isEmpty()) {
            return fault;
        }
        if (finder.decided() != std::int64_t(whole.size())) return "frames left undecided" + where;
        if (found != expected) return "other cuts than on the whole series" + where;
    }
    return {};
}

// The scores of every frame of a file, as the detector computes them.
std::vector<FrameScores> scores_of_file(const QString& path) {
    FrameDecoder decoder(path.toStdString());
    FramePreparer preparer;
    FrameScorer scorer;
    decoder.decode([&](const AVFrame& frame) {
        scorer.add(preparer.prepare(frame));
        return true;
    });
    return scorer.take_scores();
}

// Footage made of lavfi graphs that each give 320x180 frames at 25 a second, cut to a number of
// frames and joined end to end.
bool make_footage(const QString& path, const QList<Segment>& segments) {
    QStringList arguments;
    QString graph;
    QString joined;
    for (int index = 0; index < segments.size(); ++index) {
        arguments += {"-f", "lavfi", "-i", segments[index].source};
        graph +=
            QString("[%1:v]trim=end_frame=%2,setpts=PTS-STARTPTS,format=yuv420p,setsar=1[s%1];")
                .arg(index)
                .arg(segments[index].frames);
        joined += QString("[s%1]").arg(index);
    }
    graph += QString("%1concat=n=%2:v=1:a=0[v]").arg(joined).arg(segments.size());
    arguments +=
        {"-filter_complex", graph, "-map", "[v]", "-c:v", "libx264", "-preset", "veryfast", path};
    return run_ffmpeg(arguments);
}

// Two pieces of footage joined by an xfade transition of `seconds` that starts on frame `first`.
bool make_transition(const QString& path, const QString& from, const QString& to, int first,
                     const QString& transition, double seconds) {
    const int transition_frames = qRound(seconds * 25);
    const QString graph =
        QString(
            "[0:v]trim=end_frame=%1,setpts=PTS-STARTPTS,format=yuv420p,setsar=1[a];"
            "[1:v]trim=end_frame=%2,setpts=PTS-STARTPTS,format=yuv420p,setsar=1[b];"
            "[a][b]xfade=transition=%3:duration=%4:offset=%5[v]")
            .arg(first + transition_frames)
            .arg(first + transition_frames)
            .arg(transition)
            .arg(seconds)
            .arg(first / 25.0);
    return run_ffmpeg({"-f", "lavfi", "-i", from, "-f", "lavfi", "-i", to, "-filter_complex", graph,
                       "-map", "[v]", "-c:v", "libx264", "-preset", "veryfast", path});
}

// A detailed picture, an edge of the Mandelbrot set, rendered once at 640x360 and held, so that
// moving 320x180 crops of it pan, shake and zoom as a camera does over a detailed scene.
QString detailed_picture(char which) {
    const QString places[] = {"start_x=-0.75:start_y=0.1:start_scale=2.2:end_scale=2.2",
                              "start_x=-0.1011:start_y=0.9563:start_scale=0.08:end_scale=0.08",
                              "start_x=-1.25066:start_y=0.02012:start_scale=0.02:end_scale=0.02"};
    return QString("mandelbrot=s=640x360:r=25:maxiter=100:%1,trim=end_frame=1,loop=loop=-1:size=1")
        .arg(places[which - 'A']);
}

QString still(char which) {
    return detailed_picture(which) + ",crop=320:180:x=160:y=90";
}

// Panning right at `speed` pixels a second of the 320-wide frame.
QString pan(char which, int speed) {
    return detailed_picture(which) + QString(",crop=320:180:x='min(t*%1,320)':y=90").arg(speed);
}

// Swinging left and right and up and down, up to 7 % of the frame's width a frame, reversing twice
// a second or so.
QString whip_pan(char which) {
    return detailed_picture(which) +
           ",crop=320:180:x='160+150*sin(2*PI*t/1.6)':y='90+40*sin(2*PI*t/2.3)'";
}

QString zoom_in(char which, double per_frame) {
    return detailed_picture(which) +
           QString(
               ",zoompan=z='1+%1*on':d=1:s=320x180:fps=25:x='iw/2-iw/zoom/2':"
               "y='ih/2-ih/zoom/2'")
               .arg(per_frame);
}

QString rotation(char which) {
    return detailed_picture(which) + ",rotate=a='0.6*t':ow=320:oh=180";
}

// A hand-held camera: small quick shifts in both directions.
QString shake(char which) {
    return detailed_picture(which) +
           ",crop=280:158:x='180+14*sin(t*11)+9*sin(t*27+1)':y='100+10*sin(t*13+2)+7*sin(t*31)',"
           "scale=320:180";
}

QString grain(char which) {
    return still(which) + ",noise=alls=24:allf=t+u";
}

QString flicker(char which) {
    return still(which) + ",eq=brightness='0.07*sin(2*PI*t*5)+0.04*sin(2*PI*t*13)':eval=frame";
}

// High contrast: black and white cells scrolling down a row a frame.
const QString kScrollingTexture =
    "cellauto=s=320x180:r=25:rule=30:random_fill_ratio=0.5:random_seed=3";
// Less contrast, as a patterned surface moving past has.
const QString kSoftScrollingTexture =
    "cellauto=s=160x90:r=25:rule=30:random_fill_ratio=0.5:random_seed=3,scale=320:180:flags="
    "neighbor,format=yuv420p,eq=contrast=0.5:brightness=0.1";
// Another rule, darker and tinted.
const QString kDarkScrollingTexture =
    "cellauto=s=320x180:r=25:rule=110:random_fill_ratio=0.5:random_seed=7,format=rgb24,"
    "colorchannelmixer=rr=0.8:gg=0.4:bb=0.2";
const QString kLife =
    "life=s=320x180:r=25:ratio=0.3:random_seed=5:mold=8:life_color=#e0e040:"
    "death_color=#202080:mold_color=#603020";
const QString kOtherLife =
    "life=s=320x180:r=25:ratio=0.5:random_seed=9:life_color=#ffffff:death_color=#106010";
// Colours and ends given: left to chance they differ from run to run.
const QString kGradients =
    "gradients=s=320x180:r=25:speed=0.02:n=4:c0=0x3050a0:c1=0xe0a040:c2=0x40a060:c3=0xa03070:"
    "x0=40:y0=20:x1=280:y1=160";

const QList<Segment> kCutClip = {
    {"testsrc2", 40}, {"mandelbrot", 30}, {"color=c=red", 30}, {"testsrc", 30}};
const Frames kCutClipScenes = {0, 40, 70, 100};

// Real footage: the sample videos and photos of Debian's opencv-doc package, as filter graphs
// that give 320x180 frames numbered 0, 1, 2... at 25 a second, one for each frame of the original.
// The frames are renumbered rather than resampled, so that none is dropped or repeated and a
// frame number means the same picture in every clip made from them.
const QString kSampleFootage = "/usr/share/doc/opencv-doc/examples/data/";
const QString kRenumbered = "settb=1/25,setpts=N,fps=25";
const QString kSmallFrame =
    "scale=320:180:force_original_aspect_ratio=increase,crop=320:180,setsar=1,format=yuv420p";

QString real_video(const QString& file, int first_frame) {
    return QString("movie=%1%2,trim=start_frame=%3,%4,%5")
        .arg(kSampleFootage, file)
        .arg(first_frame)
        .arg(kRenumbered, kSmallFrame);
}

// A fixed camera over a street and a lawn, people walking: 795 frames, shot at 10 a second.
QString real_street(int first_frame) {
    return real_video("vtest.avi", first_frame);
}

// A film trailer: a dark restaurant in shots on frames 1-97, 98-153, 154-199 and 200-269.
QString real_film(int first_frame) {
    return real_video("Megamind.avi", first_frame);
}

QString real_photo(const QString& file) {
    return QString("movie=%1%2,%3,loop=loop=-1:size=1,%4")
        .arg(kSampleFootage, file, kSmallFrame, kRenumbered);
}

// The photo scaled and cropped to fill 960x540, for a camera to move over.
QString real_canvas(const QString& file) {
    return QString(
               "movie=%1%2,scale=960:540:force_original_aspect_ratio=increase,crop=960:540,"
               "setsar=1,format=yuv420p")
        .arg(kSampleFootage, file);
}

// A window of 320x180, `top` rows down, moving right over the photo, scaled 960 wide, at 4 pixels
// a frame.
QString real_pan(const QString& file, int top = 60) {
    return QString(
               "movie=%1%2,loop=loop=-1:size=1,%3,scale=960:-2,crop=320:180:x='20+n*4':y=%4,"
               "setsar=1,format=yuv420p")
        .arg(kSampleFootage, file, kRenumbered)
        .arg(top);
}

// Old film: grey, flickering several times a second (by `flicker` of the brightness range, and by
// `slow_flicker` twice a second), heavy grain and a picture that jitters in the gate. The flicker
// alone changes a frame by about the default threshold.
QString old_film(const QString& source, double flicker = 0.06, double slow_flicker = 0) {
    return source +
           QString(
               ",hue=s=0,eq=brightness='%1*(0.5*sin(2*PI*t*6.3)+0.3*sin(2*PI*t*13.7+1))+"
               "%2*sin(2*PI*t*2.1)':"
               "contrast=1.15:eval=frame,noise=alls=22:allf=t+u,"
               "crop=304:170:x='8+4*sin(n*1.7)+2*sin(n*4.1)':y='5+3*sin(n*2.3)',scale=320:180")
               .arg(flicker)
               .arg(slow_flicker);
}

// How the second shot of a piece of real footage comes in.
struct ShotJoin {
    QString kind;   // "cut", "through black" or an xfade transition such as "fade"; empty: none
    int blend = 0;  // the frames an xfade takes
    int whole = 0;  // the first frame that shows the second shot whole
};

const QStringList kQuickH264 = {"-c:v", "libx264", "-preset", "ultrafast"};

// Real footage of `frames` frames: `first`, then `second` brought in as `join` says, H.264.
// - A cut: `second` starts on frame `whole`.
// - An xfade of `blend` frames: frame whole - blend still shows `first` whole, the frames after
//   it blend, and `second` is whole from frame `whole`. `first` goes on one frame past the blend:
//   xfade drops it, but when its first input ends with the blend it shows the new shot whole on
//   the blend's last frame and repeats that frame.
// - Through black: `first` fades out over 12 frames, the first of them still whole, and `second`
//   fades in from black over 12, to be whole on frame `whole`.
// Checks that the file has every frame, and leaves no file when it has not.
bool make_real_footage(const QString& path, const QString& first, const QString& second,
                       const ShotJoin& join, int frames, const QStringList& encoding = kQuickH264) {
    const auto shot = [](const QString& source, int length, const QString& effect) {
        return QString("%1,trim=end_frame=%2,setpts=PTS-STARTPTS%3")
            .arg(source)
            .arg(length)
            .arg(effect);
    };
    QString graph;
    if (join.kind.isEmpty()) {
        graph = shot(first, frames, {}) + "[v]";
    } else if (join.kind == "cut") {
        graph = shot(first, join.whole, {}) + "[a];" + shot(second, frames - join.whole, {}) +
                "[b];[a][b]concat=n=2:v=1:a=0[v]";
    } else if (join.kind == "through black") {
        const int black = join.whole - 12;
        graph =
            shot(first, black, QString(",fade=t=out:start_frame=%1:nb_frames=12").arg(black - 12)) +
            "[a];" + shot(second, frames - black, ",fade=t=in:nb_frames=12") +
            "[b];[a][b]concat=n=2:v=1:a=0[v]";
    } else {
        const int offset = join.whole - join.blend;
        graph = shot(first, join.whole + 1, {}) + "[a];" + shot(second, frames - offset, {}) +
                QString("[b];[a][b]xfade=transition=%1:duration=%2:offset=%3[v]")
                    .arg(join.kind)
                    .arg(join.blend / 25.0)
                    .arg(offset / 25.0);
    }
    if (run_ffmpeg(
            QStringList{"-filter_complex", graph, "-map", "[v]", "-fps_mode", "passthrough"} +
            encoding + QStringList{path}) &&
        ffprobe_frame_seconds(path).size() == std::size_t(frames)) {
        return true;
    }
    QFile::remove(path);
    return false;
}

// The mean difference per colour channel, in levels, between two pictures of the same size.
double mean_channel_difference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_L1) / double(a.total() * std::size_t(a.channels()));
}

double mean_brightness(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return cv::mean(grey)[0];
}

}  // namespace

// The scene-cut detector: its rules on hand-made pictures and score series, and what it finds
// in generated clips with known cuts, checked against the frames the video reader reads.
class TestSceneDetector : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void picture_difference_is_the_mean_channel_distance_data();
    void picture_difference_is_the_mean_channel_distance();
    void hue_is_compared_on_the_full_circle();
    void the_shapes_compared_ignore_brightness_and_contrast_data();
    void the_shapes_compared_ignore_brightness_and_contrast();
    void a_moving_camera_spreads_the_change_of_shapes();
    void lining_up_takes_the_camera_s_move_out_data();
    void lining_up_takes_the_camera_s_move_out();
    void small_pictures_keep_the_aspect_data();
    void small_pictures_keep_the_aspect();
    void a_shrunk_plane_holds_the_means_of_its_column_spans_data();
    void a_shrunk_plane_holds_the_means_of_its_column_spans();
    void digests_read_while_shrinking_are_the_frames_own_data();
    void digests_read_while_shrinking_are_the_frames_own();
    void fetched_stills_are_the_frames_ffmpeg_decodes_data();
    void fetched_stills_are_the_frames_ffmpeg_decodes();
    void cut_rules_data();
    void cut_rules();
    void a_blend_is_complete_once_its_contrast_is_back_data();
    void a_blend_is_complete_once_its_contrast_is_back();
    void cuts_stand_out_from_the_motion_around_them_data();
    void cuts_stand_out_from_the_motion_around_them();
    void cuts_decided_as_frames_arrive_are_the_same_data();
    void cuts_decided_as_frames_arrive_are_the_same();
    void frames_changing_size_are_compared_at_the_first_size();
    void a_scoring_failure_reaches_the_decoding_thread();
    void a_still_that_cannot_be_converted_fails_the_pass();

    void hard_cuts_are_found_on_their_first_frames_data();
    void hard_cuts_are_found_on_their_first_frames();
    void a_video_without_cuts_is_one_scene();
    void a_one_frame_video_is_one_scene();
    void a_flash_inside_a_scene_is_not_a_cut_data();
    void a_flash_inside_a_scene_is_not_a_cut();
    void a_slow_fade_gives_at_most_one_cut_data();
    void a_slow_fade_gives_at_most_one_cut();
    void a_cut_in_moving_footage_is_found_on_its_frame_alone_data();
    void a_cut_in_moving_footage_is_found_on_its_frame_alone();
    void a_gradual_transition_gives_one_cut_inside_it_data();
    void a_gradual_transition_gives_one_cut_inside_it();
    void slow_camera_moves_give_no_cut_data();
    void slow_camera_moves_give_no_cut();
    void cuts_in_real_footage_data();
    void cuts_in_real_footage();
    void a_change_of_hue_alone_cuts_only_in_full_colour();
    void kept_scores_serve_other_settings_without_decoding();
    void a_new_scene_is_reached_from_the_key_frame_before_it_data();
    void a_new_scene_is_reached_from_the_key_frame_before_it();
    void a_file_changed_on_disk_is_decoded_again();
    void frame_numbers_match_the_reader_data();
    void frame_numbers_match_the_reader();
    void unreadable_files_throw_a_description_data();
    void unreadable_files_throw_a_description();
    void decoding_threads_are_bounded_by_the_pictures_they_hold_data();
    void decoding_threads_are_bounded_by_the_pictures_they_hold();

    void stills_beyond_the_budget_come_back_byte_for_byte();
    void decoded_stills_beyond_the_budget_come_back_byte_for_byte_data();
    void decoded_stills_beyond_the_budget_come_back_byte_for_byte();
    void full_range_video_is_detected_without_a_warning_per_frame();

private:
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    QTemporaryDir folder;
};

void TestSceneDetector::initTestCase() {
    QVERIFY(folder.isValid());
}

void TestSceneDetector::picture_difference_is_the_mean_channel_distance_data() {
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<cv::Scalar>("first");
    QTest::addColumn<cv::Scalar>("second");
    QTest::addColumn<double>("full");
    QTest::addColumn<double>("luma");

    // 37 x 5 leaves a remainder after every 16 pixels; 64 x 4 has none.
    for (const cv::Size size : {cv::Size(37, 5), cv::Size(64, 4)}) {
        const QByteArray suffix = QByteArray(" ") + QByteArray::number(size.width);
        QTest::newRow("identical" + suffix)
            << size << cv::Scalar(40, 200, 90) << cv::Scalar(40, 200, 90) << 0.0 << 0.0;
        QTest::newRow("hue wraps around" + suffix)
            << size << cv::Scalar(250, 200, 90) << cv::Scalar(5, 200, 90) << 11.0 / 3 << 0.0;
        QTest::newRow("hue at the far side" + suffix)
            << size << cv::Scalar(0, 200, 90) << cv::Scalar(128, 200, 90) << 128.0 / 3 << 0.0;
        QTest::newRow("saturation" + suffix)
            << size << cv::Scalar(40, 100, 90) << cv::Scalar(40, 40, 90) << 20.0 << 0.0;
        QTest::newRow("value" + suffix)
            << size << cv::Scalar(40, 200, 200) << cv::Scalar(40, 200, 100) << 100.0 / 3 << 100.0;
        QTest::newRow("all channels" + suffix)
            << size << cv::Scalar(10, 0, 255) << cv::Scalar(250, 255, 0) << 526.0 / 3 << 255.0;
    }
}

void TestSceneDetector::picture_difference_is_the_mean_channel_distance() {
    QFETCH(cv::Size, size);
    QFETCH(cv::Scalar, first);
    QFETCH(cv::Scalar, second);
    QFETCH(double, full);
    QFETCH(double, luma);

    const PictureDifference forward =
        picture_difference(uniform_hsv(size, first), uniform_hsv(size, second));
    const PictureDifference backward =
        picture_difference(uniform_hsv(size, second), uniform_hsv(size, first));
    QCOMPARE_LT(std::abs(forward.full - full), 1e-4);
    QCOMPARE_LT(std::abs(forward.luma - luma), 1e-4);
    QCOMPARE(backward.full, forward.full);
    QCOMPARE(backward.luma, forward.luma);
}

void TestSceneDetector::hue_is_compared_on_the_full_circle() {
    // Red and cyan are opposite hues: half the circle, 128 on a 0-255 hue, apart.
    const cv::Mat red(6, 20, CV_8UC3, cv::Scalar(0, 0, 255));
    const cv::Mat cyan(6, 20, CV_8UC3, cv::Scalar(255, 255, 0));
    cv::Mat scratch;
    HsvPlanes red_hsv;
    HsvPlanes cyan_hsv;
    to_hsv_planes(red, scratch, red_hsv);
    to_hsv_planes(cyan, scratch, cyan_hsv);

    const PictureDifference difference = picture_difference(red_hsv, cyan_hsv);
    QCOMPARE_LT(std::abs(difference.full - 128.0 / 3), 1e-4);
    QCOMPARE(difference.luma, 0.0f);

    // Half the pixels changed: half the difference.
    cv::Mat half_cyan = red.clone();
    cyan(cv::Rect(0, 0, 10, 6)).copyTo(half_cyan(cv::Rect(0, 0, 10, 6)));
    HsvPlanes half_hsv;
    to_hsv_planes(half_cyan, scratch, half_hsv);
    QCOMPARE_LT(std::abs(picture_difference(red_hsv, half_hsv).full - 64.0 / 3), 1e-4);
}

// A brightness plane with shapes in it: discs of several greys on a gradient.
cv::Mat shapes_picture() {
    cv::Mat picture(144, 256, CV_8UC1);
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x)
            picture.at<std::uint8_t>(y, x) = std::uint8_t(60 + x / 4);
    }
    cv::circle(picture, {60, 50}, 30, 220, cv::FILLED);
    cv::circle(picture, {180, 90}, 40, 20, cv::FILLED);
    cv::rectangle(picture, cv::Rect(110, 10, 30, 120), 160, cv::FILLED);
    cv::circle(picture, {215, 25}, 12, 250, cv::FILLED);
    return picture;
}

// The same with the small disc walked to the bottom left, as a person across a street.
cv::Mat shapes_picture_with_a_disc_moved() {
    cv::Mat moved = shapes_picture();
    cv::circle(moved, {215, 25}, 12, 60 + 215 / 4, cv::FILLED);
    cv::circle(moved, {30, 125}, 12, 250, cv::FILLED);
    return moved;
}

Layout layout_of(const cv::Mat& value) {
    cv::Mat scratch;
    Layout layout;
    to_layout(value, scratch, layout);
    return layout;
}

void TestSceneDetector::the_shapes_compared_ignore_brightness_and_contrast_data() {
    QTest::addColumn<cv::Mat>("before");
    QTest::addColumn<cv::Mat>("after");
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("most");

    const cv::Mat picture = shapes_picture();
    cv::Mat flickered;
    picture.convertTo(flickered, -1, 0.7, 30);
    const cv::Mat moved = shapes_picture_with_a_disc_moved();
    cv::Mat mirrored;
    cv::flip(picture, mirrored, 1);
    const cv::Mat black = cv::Mat::zeros(picture.size(), CV_8UC1);

    QTest::newRow("the same") << picture << picture.clone() << 0.0 << 0.0;
    QTest::newRow("dimmed and flattened, as by flicker") << picture << flickered << 0.0 << 0.5;
    QTest::newRow("one small shape moved") << picture << moved << 2.0 << 30.0;
    QTest::newRow("another picture") << picture << mirrored << 60.0 << 200.0;
    QTest::newRow("black to black") << black << black.clone() << 0.0 << 0.0;
}

void TestSceneDetector::the_shapes_compared_ignore_brightness_and_contrast() {
    QFETCH(cv::Mat, before);
    QFETCH(cv::Mat, after);
    QFETCH(double, least);
    QFETCH(double, most);

    const double difference = structure_difference(layout_of(before), layout_of(after));
    QVERIFY2(difference >= least - 1e-6 && difference <= most + 1e-6,
             qPrintable(QString("a difference of %1").arg(difference)));
}

// The view `right` pixels to the right and `down` pixels lower, the edge filled in as the camera
// would see it.
cv::Mat view_moved(const cv::Mat& picture, int right, int down) {
    cv::Mat moved;
    cv::warpAffine(picture, moved,
                   cv::Mat_<double>({2, 3}, {1, 0, double(-right), 0, 1, double(-down)}),
                   picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return moved;
}

// A few things that move concentrate the change in a few cells; a camera that moves spreads it.
void TestSceneDetector::a_moving_camera_spreads_the_change_of_shapes() {
    const cv::Mat picture = shapes_picture();
    const Layout before = layout_of(picture);
    QCOMPARE_GE(change_concentration(before, layout_of(shapes_picture_with_a_disc_moved())), 0.9f);
    QCOMPARE_LT(change_concentration(before, layout_of(view_moved(picture, 6, 3))), 0.9f);
    QCOMPARE(change_concentration(before, before), 0.0f);
}

void TestSceneDetector::lining_up_takes_the_camera_s_move_out_data() {
    QTest::addColumn<cv::Mat>("after");
    QTest::addColumn<cv::Point>("shift");  // the camera's move, as camera_shift gives it
    QTest::addColumn<double>("least");     // the steady shapes' difference
    QTest::addColumn<double>("most");

    const cv::Mat picture = shapes_picture();
    const cv::Mat moved = shapes_picture_with_a_disc_moved();
    cv::Mat flickered;
    view_moved(picture, -7, 4).convertTo(flickered, -1, 0.8, 25);
    cv::Mat grain(picture.size(), CV_8UC1);
    cv::randu(grain, 0, 24);
    cv::Mat grainy = view_moved(picture, 12, 9) + grain;

    QTest::newRow("a still camera") << picture.clone() << cv::Point(0, 0) << 0.0 << 0.0;
    QTest::newRow("jitter") << view_moved(picture, 3, -2) << cv::Point(3, -2) << 0.0 << 0.3;
    QTest::newRow("jitter in flicker") << flickered << cv::Point(-7, 4) << 0.0 << 0.3;
    QTest::newRow("a shake in grain") << grainy << cv::Point(12, 9) << 0.0 << 1.0;
    // What moved in front of the camera stays, whether the camera moved too or not.
    QTest::newRow("a disc moved") << moved << cv::Point(0, 0) << 4.0 << 30.0;
    QTest::newRow("a disc moved as the camera jitters")
        << view_moved(moved, -5, 3) << cv::Point(-5, 3) << 4.0 << 30.0;
}

void TestSceneDetector::lining_up_takes_the_camera_s_move_out() {
    QFETCH(cv::Mat, after);
    QFETCH(cv::Point, shift);
    QFETCH(double, least);
    QFETCH(double, most);

    const cv::Mat before = shapes_picture();
    BrightnessProfiles profiles_before;
    BrightnessProfiles profiles_after;
    to_profiles(before, profiles_before);
    to_profiles(after, profiles_after);
    const cv::Point found = camera_shift(profiles_after, profiles_before);
    // The profiles may miss by a pixel; the lining up makes up for it.
    QVERIFY2(std::abs(found.x - shift.x) <= 1 && std::abs(found.y - shift.y) <= 1,
             qPrintable(QString("a shift of (%1, %2)").arg(found.x).arg(found.y)));
    SteadyShapes steady;
    QCOMPARE(steady.add(before), 0.0f);
    const double difference = steady.add(after);
    QVERIFY2(difference >= least - 1e-6 && difference <= most + 1e-6,
             qPrintable(QString("a difference of %1").arg(difference)));
}

void TestSceneDetector::small_pictures_keep_the_aspect_data() {
    QTest::addColumn<cv::Size>("frame");
    QTest::addColumn<cv::Size>("small");

    QTest::newRow("full HD") << cv::Size(1920, 1080) << cv::Size(256, 144);
    QTest::newRow("portrait") << cv::Size(1080, 1920) << cv::Size(256, 455);
    QTest::newRow("just wider") << cv::Size(257, 100) << cv::Size(256, 100);
    QTest::newRow("narrow frames are never enlarged") << cv::Size(160, 120) << cv::Size(160, 120);
    QTest::newRow("a line stays a line") << cv::Size(4000, 2) << cv::Size(256, 1);
}

void TestSceneDetector::small_pictures_keep_the_aspect() {
    QFETCH(cv::Size, frame);
    QFETCH(cv::Size, small);
    QCOMPARE(small_picture_size(frame.width, frame.height), small);
}

void TestSceneDetector::a_shrunk_plane_holds_the_means_of_its_column_spans_data() {
    QTest::addColumn<cv::Size>("plane");
    QTest::addColumn<cv::Size>("shrunk");

    QTest::newRow("full HD luma, spans of 7 and 8") << cv::Size(1920, 1080) << cv::Size(256, 144);
    QTest::newRow("full HD chroma") << cv::Size(960, 540) << cv::Size(128, 72);
    QTest::newRow("4K luma, spans of 15") << cv::Size(3840, 2160) << cv::Size(256, 144);
    QTest::newRow("odd width") << cv::Size(2001, 37) << cv::Size(256, 5);
    QTest::newRow("spans of 1 and 2") << cv::Size(300, 40) << cv::Size(256, 34);
    QTest::newRow("as wide as the target") << cv::Size(256, 20) << cv::Size(256, 20);
    QTest::newRow("narrower than the target") << cv::Size(100, 20) << cv::Size(128, 10);
}

// Each shrunk pixel is the rounded mean of its span of columns, in the row from the middle of its
// span of rows, however the spans fall.
void TestSceneDetector::a_shrunk_plane_holds_the_means_of_its_column_spans() {
    QFETCH(cv::Size, plane);
    QFETCH(cv::Size, shrunk);
    cv::Mat source(plane, CV_8UC1);
    cv::RNG(7).fill(source, cv::RNG::UNIFORM, 0, 256);
    cv::Mat target(shrunk, CV_8UC1);
    PlaneShrinker().shrink(source.data, int(source.step), plane, target);

    int wrong = 0;
    for (int y = 0; y < shrunk.height; ++y) {
        const int row = (2 * y + 1) * plane.height / (2 * shrunk.height);
        for (int x = 0; x < shrunk.width; ++x) {
            const int start = std::min(x * plane.width / shrunk.width, plane.width - 1);
            const int end = std::max((x + 1) * plane.width / shrunk.width, start + 1);
            double sum = 0;
            for (int column = start; column < end; ++column)
                sum += source.at<std::uint8_t>(row, column);
            const auto mean = static_cast<int>(std::lround(sum / (end - start)));
            wrong += std::abs(target.at<std::uint8_t>(y, x) - mean) > 0;
        }
    }
    QCOMPARE(wrong, 0);
}

void TestSceneDetector::digests_read_while_shrinking_are_the_frames_own_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("format");

    QTest::newRow("4:2:0, shrunk") << "640x360"
                                   << "yuv420p";
    QTest::newRow("4:2:0 of odd size, shrunk") << "301x171"
                                               << "yuv420p";
    QTest::newRow("full-range 4:2:2") << "400x224"
                                      << "yuvj422p";
    QTest::newRow("4:4:4 narrower than the small picture") << "160x120"
                                                           << "yuv444p";
    QTest::newRow("grey") << "320x180"
                          << "gray";
    QTest::newRow("interleaved chroma, through the scaler") << "320x180"
                                                            << "nv12";
}

// Detection digests each frame from the rows it shrinks; after a seek, the frame is digested on its
// own. Both must agree, or no frame found after a seek would count.
void TestSceneDetector::digests_read_while_shrinking_are_the_frames_own() {
    QFETCH(QString, size);
    QFETCH(QString, format);
    const QString clip = path("digest-" + size + "-" + format + ".mkv");
    QVERIFY(run_ffmpeg({"-f", "lavfi", "-i",
                        "testsrc2=size=" + size + ":rate=25:duration=0.4,noise=alls=10:allf=t",
                        "-c:v", "ffv1", "-pix_fmt", format, clip}));
    FrameDecoder decoder(clip.toStdString());
    FramePreparer preparer;
    std::set<std::uint64_t> digests;
    int frames = 0;
    int disagreeing = 0;
    decoder.decode([&](const AVFrame& frame) {
        const std::uint64_t digest = preparer.prepare(frame).digest;
        disagreeing += digest != frame_digest(frame);
        digests.insert(digest);
        ++frames;
        return true;
    });
    QCOMPARE(frames, 10);
    QCOMPARE(disagreeing, 0);
    // Every frame moved, so each has a digest of its own.
    QCOMPARE(digests.size(), std::size_t(10));
}

void TestSceneDetector::fetched_stills_are_the_frames_ffmpeg_decodes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QString>("records");  // "as decoded", "stamps repeat", "a digest differs"
    QTest::addColumn<Frames>("wanted");
    QTest::addColumn<int>("most_decoded");  // at most this many frames decoded

    // A key frame every 10 frames and B-frames between them; 200 frames.
    const QStringList h264 = {"-c:v", "libx264",     "-preset", "veryfast", "-g",
                              "10",   "-keyint_min", "10",      "-bf",      "3"};
    const QStringList ts = h264 + QStringList{"-f", "mpegts"};
    QTest::newRow("MP4, from the key frame before")
        << "fetch.mp4" << h264 << "as decoded" << Frames{155} << 20;
    QTest::newRow("MP4, on a key frame, beside it, near the start and the last frame")
        << "fetch.mp4" << h264 << "as decoded" << Frames{3, 150, 151, 199} << 60;
    QTest::newRow("Matroska") << "fetch.mkv" << h264 << "as decoded" << Frames{42, 57, 188} << 60;
    QTest::newRow("MPEG-TS") << "fetch.ts" << ts << "as decoded" << Frames{42, 57, 188} << 120;
    QTest::newRow("timestamps that repeat: decoded in sequence")
        << "fetch.mp4" << h264 << "stamps repeat" << Frames{42, 155} << 200;
    QTest::newRow("a frame whose pixels differ from the pass: counted from the start")
        << "fetch.mp4" << h264 << "a digest differs" << Frames{155} << 230;
}

void TestSceneDetector::fetched_stills_are_the_frames_ffmpeg_decodes() {
    QFETCH(QString, name);
    QFETCH(QStringList, format);
    QFETCH(QString, records);
    QFETCH(Frames, wanted);
    QFETCH(int, most_decoded);

    const QString clip = path(name);
    if (!QFile::exists(clip)) {
        QVERIFY(make_segments(clip, {{"testsrc2", 100}, {"mandelbrot", 50}, {"testsrc", 50}},
                              "160x120", "25", {}, format));
    }
    // What a pass in sequence learns of each frame.
    std::vector<FrameRecord> learnt;
    FrameDecoder decoder(clip.toStdString());
    decoder.decode([&](const AVFrame& frame) {
        learnt.push_back({frame.best_effort_timestamp, frame_digest(frame), frame.key_frame != 0});
        return true;
    });
    QCOMPARE(learnt.size(), std::size_t(200));
    if (records == "stamps repeat") learnt[121].timestamp = learnt[120].timestamp;
    if (records == "a digest differs") learnt[155].digest ^= 1;

    const std::shared_ptr<StillStore> store = StillStore::create({});
    TaskProgress progress(1000);
    std::int64_t decoded = 0;
    const std::map<std::int64_t, Still> stills = fetch_stills(
        clip.toStdString(), learnt, {wanted.begin(), wanted.end()}, *store, decoded, progress);

    const std::vector<cv::Mat> reference = ffmpeg_frames(clip);
    QCOMPARE(stills.size(), std::size_t(wanted.size()));
    for (const qint64 frame : wanted) {
        QVERIFY2(stills.contains(frame), qPrintable(QString::number(frame)));
        QVERIFY2(same_pixels(stills.at(frame).picture(), reference[std::size_t(frame)]),
                 qPrintable(QString::number(frame)));
    }
    // The progress dialog counts every frame decoded.
    QCOMPARE(progress.done(), decoded);
    QCOMPARE_LE(decoded, std::int64_t{most_decoded});
}

void TestSceneDetector::cut_rules_data() {
    QTest::addColumn<QString>("pictures");
    QTest::addColumn<SceneCutSettings>("settings");
    QTest::addColumn<Frames>("cuts");

    const QString a20(20, 'a');
    const QString b20(20, 'b');
    const QString c20(20, 'c');
    const SceneCutSettings defaults;

    QTest::newRow("no change") << a20 + a20 << defaults << Frames{};
    QTest::newRow("hard cut on its first frame") << a20 + b20 << defaults << Frames{20};
    QTest::newRow("score equal to the threshold cuts")
        << a20 + b20 << settings_with(100, 15) << Frames{20};
    QTest::newRow("score below the threshold does not")
        << a20 + b20 << settings_with(101, 15) << Frames{};
    QTest::newRow("the start counts as a cut") << QString(14, 'a') + b20 << defaults << Frames{};
    QTest::newRow("a scene of exactly the minimum length")
        << QString(15, 'a') + b20 << defaults << Frames{15};
    QTest::newRow("cuts closer than the minimum merge")
        << a20 + QString(10, 'b') + c20 << defaults << Frames{20};
    QTest::newRow("cuts at the minimum apart stay")
        << a20 + QString(15, 'b') + c20 << defaults << Frames{20, 35};
    QTest::newRow("a shorter minimum keeps both")
        << a20 + QString(10, 'b') + c20 << settings_with(27, 10) << Frames{20, 30};
    QTest::newRow("one-frame flash") << a20 + "w" + a20 << defaults << Frames{};
    QTest::newRow("two-frame flash") << a20 + "ww" + a20 << defaults << Frames{};
    QTest::newRow("flash of the longest length")
        << a20 + QString(kMaxFlashFrames, 'w') + a20 << settings_with(27, 1) << Frames{};
    QTest::newRow("one frame longer is a scene")
        << a20 + QString(kMaxFlashFrames + 1, 'w') + a20 << settings_with(27, 1)
        << Frames{20, 20 + kMaxFlashFrames + 1};
    QTest::newRow("flash leading into another scene")
        << a20 + "ww" + b20 << settings_with(27, 1) << Frames{20, 22};
    QTest::newRow("flash of changing pictures") << a20 + "wxy" + a20 << defaults << Frames{};
    QTest::newRow("two flashes") << a20 + "w" + a20 + "ww" + a20 << defaults << Frames{};
    QTest::newRow("flash at the very end is a scene") << a20 + "ww" << defaults << Frames{20};
    QTest::newRow("flash on the second frame") << "awaaaaaaaaaaaaaaaaaa" << defaults << Frames{};
    QTest::newRow("hue change in full colour") << a20 + QString(20, 'A') << defaults << Frames{20};
    QTest::newRow("hue change with luma only")
        << a20 + QString(20, 'A') << settings_with(27, 15, true) << Frames{};
    QTest::newRow("brightness change with luma only")
        << a20 + b20 << settings_with(27, 15, true) << Frames{20};
    QTest::newRow("a single frame") << "a" << defaults << Frames{};
    QTest::newRow("no frames") << "" << defaults << Frames{};
}

void TestSceneDetector::cut_rules() {
    QFETCH(QString, pictures);
    QFETCH(SceneCutSettings, settings);
    QFETCH(Frames, cuts);

    Frames found;
    for (const std::int64_t cut : find_cuts(scores_of(pictures), settings)) found.append(cut);
    QCOMPARE(found, cuts);
}

void TestSceneDetector::a_blend_is_complete_once_its_contrast_is_back_data() {
    QTest::addColumn<Changes>("contrasts");  // each frame's, at a steady mid-grey brightness
    QTest::addColumn<int>("complete");       // the first frame found complete; -1: none

    // 50 on frames 0-9, falling by 1.5 a frame to 35 on frame 19, rising by 2.5 a frame to 60
    // on frame 29, then steady.
    Changes dip_and_back(10, 50);
    for (int frame = 10; frame < 20; ++frame) dip_and_back.append(50 - 1.5f * float(frame - 9));
    Changes bottom = dip_and_back;
    for (int frame = 20; frame < 30; ++frame) dip_and_back.append(35 + 2.5f * float(frame - 19));
    Changes still_rising = dip_and_back;
    dip_and_back.append(Changes(20, 60));
    bottom.append(Changes(20, 35));
    for (int frame = 30; frame < 50; ++frame) still_rising.append(60 + float(frame - 29));

    QTest::newRow("back and steady") << dip_and_back << 29;
    QTest::newRow("steady at the bottom of the dip") << bottom << -1;
    QTest::newRow("still rising") << still_rising << -1;
}

void TestSceneDetector::a_blend_is_complete_once_its_contrast_is_back() {
    QFETCH(Changes, contrasts);
    QFETCH(int, complete);

    std::vector<FrameScores> frames(std::size_t(contrasts.size()));
    for (qsizetype frame = 0; frame < contrasts.size(); ++frame) {
        frames[std::size_t(frame)].contrast = contrasts[frame];
    }
    int found = -1;
    for (int frame = 1; frame < int(contrasts.size()) && found < 0; ++frame) {
        if (contrast_settled(frames, frame, 0)) found = frame;
    }
    QCOMPARE(found, complete);
}

void TestSceneDetector::cuts_stand_out_from_the_motion_around_them_data() {
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<SceneCutSettings>("settings");
    QTest::addColumn<Frames>("cuts");
    QTest::addColumn<Changes>("shapes");  // empty: the shapes never change

    const Changes calm(30, 0.0f);
    const Changes moving(30, 40.0f);
    // A camera swinging to and fro twice a second or so: fastest in the middle of each swing.
    Changes swinging;
    for (int frame = 0; frame < 120; ++frame) {
        swinging.append(float(32 + 26 * std::sin(frame * 2 * M_PI / 24)));
    }
    const SceneCutSettings defaults;

    QTest::newRow("a pan over detail") << moving + moving << defaults << Frames{} << Changes{};
    QTest::newRow("a pan speeding up and slowing down")
        << swinging << defaults << Frames{} << Changes{};
    QTest::newRow("a cut between moving scenes")
        << Changes{0} + moving + Changes{70} + moving << defaults << Frames{31} << Changes{};
    QTest::newRow("a change too small beside the motion")
        << Changes{0} + moving + Changes{55} + moving << defaults << Frames{} << Changes{};
    QTest::newRow("a higher threshold asks more above the motion")
        << Changes{0} + moving + Changes{70} + moving << settings_with(40, 15) << Frames{}
        << Changes{};
    QTest::newRow("a calm scene into a moving one")
        << calm + Changes{50} + Changes(30, 35.0f) << settings_with(27, 1) << Frames{30}
        << Changes{};
    QTest::newRow("a moving scene into a calm one")
        << Changes{0} + Changes(30, 35.0f) + Changes{50} + calm << settings_with(27, 1)
        << Frames{31} << Changes{};
    QTest::newRow("motion starting is no cut")
        << calm + Changes{10, 20, 30, 40} + moving << settings_with(27, 1) << Frames{} << Changes{};
    // A camera that stood still swings round at once and goes on at that pace: its first frame
    // changes the colours and shapes hardly more than the frames after it.
    QTest::newRow("a still camera swinging round")
        << calm + Changes{27, 31} + Changes(30, 30.0f) << defaults << Frames{}
        << calm + Changes{3, 5} + Changes(30, 5.0f);
    // The same pace of colours after a cut: the shapes change as another picture's do.
    QTest::newRow("a cut into footage that moves about as much")
        << calm + Changes{34} + Changes(30, 30.0f) << defaults << Frames{30}
        << calm + Changes{100} + Changes(30, 5.0f);
    // A zoom that rushes in, its fastest frame half as fast again as those before it, and comes to
    // rest over the frames after it; and a cut out of such a zoom into a picture that is calm at
    // once, or that pans at a pace of its own.
    const Changes rushing = calm + Changes{42, 48, 54, 56, 57, 74};
    QTest::newRow("a zoom rushing in and coming to rest")
        << rushing + Changes{25, 17, 15, 10, 6, 3} + calm << defaults << Frames{} << Changes{};
    QTest::newRow("a cut out of a rushing zoom into a calm scene")
        << rushing + Changes{2, 1, 1, 1, 1} + calm << defaults << Frames{35} << Changes{};
    QTest::newRow("a cut out of a rushing zoom into a pan")
        << rushing + Changes(30, 20.0f) << defaults << Frames{35} << Changes{};
}

void TestSceneDetector::cuts_stand_out_from_the_motion_around_them() {
    QFETCH(Changes, changes);
    QFETCH(SceneCutSettings, settings);
    QFETCH(Frames, cuts);
    QFETCH(Changes, shapes);

    const std::vector<FrameScores> scores = scores_of(changes, shapes);
    Frames found;
    for (const std::int64_t cut : find_cuts(scores, settings)) found.append(cut);
    QCOMPARE(found, cuts);
    const QString fault = fault_in_chunked_decisions(scores, settings);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestSceneDetector::cuts_decided_as_frames_arrive_are_the_same_data() {
    cut_rules_data();
}

void TestSceneDetector::cuts_decided_as_frames_arrive_are_the_same() {
    QFETCH(QString, pictures);
    QFETCH(SceneCutSettings, settings);

    const QString fault = fault_in_chunked_decisions(scores_of(pictures), settings);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestSceneDetector::frames_changing_size_are_compared_at_the_first_size() {
    FramePreparer preparer;
    FrameScorer scorer;
    scorer.add(preparer.prepare(*uniform_frame(640, 360, 100, AV_PIX_FMT_YUV420P)));
    scorer.add(preparer.prepare(*uniform_frame(320, 180, 100, AV_PIX_FMT_YUV420P)));
    scorer.add(preparer.prepare(*uniform_frame(1280, 720, 200, AV_PIX_FMT_YUV444P)));
    const std::vector<FrameScores> scores = scorer.take_scores();
    QCOMPARE(scores.size(), std::size_t{3});
    QCOMPARE(scores[1].back[0].full, 0.0f);
    QCOMPARE_GT(scores[2].back[0].luma, 90.0f);
    QCOMPARE_GT(scores[2].back[1].luma, 90.0f);
}

void TestSceneDetector::a_scoring_failure_reaches_the_decoding_thread() {
    // A frame still in a graphics card's memory cannot be converted.
    FramePtr unconvertible = uniform_frame(64, 48, 100, AV_PIX_FMT_YUV420P);
    unconvertible->format = AV_PIX_FMT_VAAPI;

    ConcurrentScorer scorer;
    scorer.add(*uniform_frame(64, 48, 100, AV_PIX_FMT_YUV420P), {64, 48});
    try {
        // Later frames are refused once scoring has failed, rather than queued for ever.
        for (int frame = 0; frame < 100; ++frame) scorer.add(*unconvertible, {64, 48});
        scorer.finish();
        QFAIL("no exception");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QString(error.what()).contains("vaapi"), error.what());
    }
}

void TestSceneDetector::a_still_that_cannot_be_converted_fails_the_pass() {
    // Stills are converted on a thread of their own: the failure must not leave a still missing.
    const FormatContextPtr container(avformat_alloc_context());
    QVERIFY(container);
    AVStream* stream = avformat_new_stream(container.get(), nullptr);
    QVERIFY(stream);
    stream->codecpar->width = 64;
    stream->codecpar->height = 48;
    const std::shared_ptr<StillStore> store = StillStore::create({});
    StillCatcher catcher({}, *stream, *store);
    FramePtr unconvertible = uniform_frame(64, 48, 100, AV_PIX_FMT_YUV420P);
    unconvertible->format = AV_PIX_FMT_VAAPI;
    const std::vector<FrameScores> scores(1);
    try {
        // The first frame is always a still.
        catcher.add(*unconvertible, {64, 48}, 0, scores);
        catcher.finish(scores);
        QFAIL("no exception");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QString(error.what()).contains("vaapi"), error.what());
    }
    QVERIFY(catcher.take_stills().empty());
}

void TestSceneDetector::hard_cuts_are_found_on_their_first_frames_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<QStringList>("encoding");

    const QStringList h264 = {"-c:v", "libx264", "-preset", "veryfast"};
    QTest::newRow("small, compared at full size") << "160x120" << h264;
    QTest::newRow("narrow rows, not whole conversion blocks") << "90x60" << h264;
    QTest::newRow("wide, shrunk to compare") << "640x360" << h264;
    QTest::newRow("uneven ratio, 4:2:2")
        << "642x362" << (h264 + QStringList{"-pix_fmt", "yuv422p"});
    QTest::newRow("packed RGB frames")
        << "400x300" << QStringList{"-c:v", "png", "-pix_fmt", "rgb24"};
}

void TestSceneDetector::hard_cuts_are_found_on_their_first_frames() {
    QFETCH(QString, size);
    QFETCH(QStringList, encoding);

    const QString clip = path("cuts-" + size + "-" + encoding.last() + ".mkv");
    QVERIFY(make_segments(clip, kCutClip, size, "25", {}, encoding));

    SceneCutDetector detector;
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), {})), kCutClipScenes);
    QCOMPARE(detector.frames_decoded_last(), std::int64_t{130});
}

void TestSceneDetector::a_video_without_cuts_is_one_scene() {
    // Moving pictures, a scrolling gradient and a counter, change a little every frame.
    const QString clip = path("one-scene.mp4");
    QVERIFY(make_segments(clip, {{"testsrc2", 120}}, "320x240", "25"));
    SceneCutDetector detector;
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), {})), Frames{0});
    QCOMPARE(detector.frames_decoded_last(), std::int64_t{120});
}

void TestSceneDetector::a_one_frame_video_is_one_scene() {
    const QString clip = path("one-frame.mp4");
    QVERIFY(make_segments(clip, {{"testsrc2", 1}}, "160x120", "25"));
    SceneCutDetector detector;
    const std::vector<DetectedScene> scenes = detector.detect(clip.toStdString(), {});
    QCOMPARE(first_frames(scenes), Frames{0});
    QCOMPARE(detector.frames_decoded_last(), std::int64_t{1});
    QVERIFY(same_pixels(scenes.front().first_picture.picture(), read_sequentially(clip).front()));
}

void TestSceneDetector::a_flash_inside_a_scene_is_not_a_cut_data() {
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("frames");

    QTest::newRow("two white frames") << "white" << 2;
    QTest::newRow("one black frame") << "black" << 1;
    QTest::newRow("three red frames") << "red" << 3;
}

void TestSceneDetector::a_flash_inside_a_scene_is_not_a_cut() {
    QFETCH(QString, colour);
    QFETCH(int, frames);

    const QString clip = path("flash-" + colour + ".mp4");
    const QString flash =
        QString("drawbox=c=%1:t=fill:enable='between(n,50,%2)'").arg(colour).arg(49 + frames);
    QVERIFY(make_segments(clip, {{"testsrc2", 100}}, "160x120", "25", flash));

    QCOMPARE(detect(clip), Frames{0});
    // Without the picture coming back it is a cut, on the first frame of the new picture.
    const QString cut_clip = path("no-return-" + colour + ".mp4");
    QVERIFY(
        make_segments(cut_clip, {{"testsrc2", 50}, {"color=c=" + colour, 50}}, "160x120", "25"));
    QCOMPARE(detect(cut_clip), (Frames{0, 50}));
}

void TestSceneDetector::a_slow_fade_gives_at_most_one_cut_data() {
    QTest::addColumn<QString>("filter");

    QTest::newRow("fade out to black") << "fade=t=out:st=1:d=2";
    QTest::newRow("fade out to white") << "fade=t=out:st=1:d=2:color=white";
    QTest::newRow("fade in from black") << "fade=t=in:st=0.5:d=2";
}

void TestSceneDetector::a_slow_fade_gives_at_most_one_cut() {
    QFETCH(QString, filter);

    const QString clip = path("fade-" + QString::number(qHash(filter)) + ".mp4");
    QVERIFY(make_segments(clip, {{"testsrc2", 100}}, "320x240", "25", filter));
    QCOMPARE_LE(detect(clip).size(), qsizetype{2});
}

void TestSceneDetector::a_cut_in_moving_footage_is_found_on_its_frame_alone_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("pan into pan") << pan('A', 120) << pan('B', 120);
    QTest::newRow("whip pans that reverse") << whip_pan('A') << whip_pan('B');
    QTest::newRow("zoom into a calm scene") << zoom_in('A', 0.02) << still('B');
    QTest::newRow("rotation into rotation") << rotation('A') << rotation('B');
    QTest::newRow("calm scene into a scrolling texture") << still('C') << kScrollingTexture;
    QTest::newRow("whip pan into a scrolling texture") << whip_pan('B') << kSoftScrollingTexture;
    // Every frame of the texture is new: the cut into it changes no more than its own frames.
    QTest::newRow("whip pan into a sharp scrolling texture") << whip_pan('A') << kScrollingTexture;
    QTest::newRow("scrolling texture into a darker one")
        << kScrollingTexture << kDarkScrollingTexture;
    QTest::newRow("hand-held shake") << shake('A') << shake('B');
    QTest::newRow("film grain") << grain('A') << grain('B');
    QTest::newRow("flicker") << flicker('A') << flicker('C');
    QTest::newRow("swarming cells") << kLife << kOtherLife;
    QTest::newRow("drifting gradients into a calm scene") << kGradients << still('A');
}

// Each kind of motion goes on for 60 frames on both sides of the cut: long enough for the old
// rule, a cut wherever a frame changes by the threshold, to cut inside it.
void TestSceneDetector::a_cut_in_moving_footage_is_found_on_its_frame_alone() {
    QFETCH(QString, before);
    QFETCH(QString, after);

    const QString clip = path(QString("motion-%1.mp4").arg(QTest::currentDataTag()));
    QVERIFY(make_footage(clip, {{before, 60}, {after, 60}}));

    SceneCutDetector detector;
    const std::vector<FrameScores> scores = scores_of_file(clip);
    for (const bool luma_only : {false, true}) {
        const SceneCutSettings settings = settings_with(27, 15, luma_only);
        QCOMPARE(first_frames(detector.detect(clip.toStdString(), settings)), (Frames{0, 60}));
        const QString fault = fault_in_chunked_decisions(scores, settings);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

void TestSceneDetector::a_gradual_transition_gives_one_cut_inside_it_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("transition");
    QTest::addColumn<double>("seconds");

    QTest::newRow("2 s dissolve") << still('A') << still('B') << "fade" << 2.0;
    QTest::newRow("2 s dissolve in grain") << grain('A') << grain('C') << "fade" << 2.0;
    QTest::newRow("1 s dissolve out of motion") << kLife << still('C') << "fade" << 1.0;
    QTest::newRow("fade out and in through black")
        << still('A') << still('C') << "fadeblack" << 1.6;
    QTest::newRow("fade through black between moving scenes")
        << pan('A', 120) << zoom_in('B', 0.01) << "fadeblack" << 1.6;
}

void TestSceneDetector::a_gradual_transition_gives_one_cut_inside_it() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, transition);
    QFETCH(double, seconds);

    const QString clip = path(QString("transition-%1.mp4").arg(QTest::currentDataTag()));
    const int first = 75;
    const int last = first + qRound(seconds * 25);
    QVERIFY(make_transition(clip, from, to, first, transition, seconds));

    SceneCutDetector detector;
    const std::vector<FrameScores> scores = scores_of_file(clip);
    for (const bool luma_only : {false, true}) {
        const SceneCutSettings settings = settings_with(27, 15, luma_only);
        const Frames scenes = first_frames(detector.detect(clip.toStdString(), settings));
        QStringList starts;
        for (const qint64 start : scenes) starts.append(QString::number(start));
        const QString found = QString("scenes at %1, transition %2-%3, luma only %4")
                                  .arg(starts.join(' '))
                                  .arg(first)
                                  .arg(last)
                                  .arg(luma_only);
        QVERIFY2(scenes.size() == 2 && scenes[1] >= first && scenes[1] <= last, qPrintable(found));
        const QString fault = fault_in_chunked_decisions(scores, settings);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
}

void TestSceneDetector::slow_camera_moves_give_no_cut_data() {
    QTest::addColumn<QString>("footage");

    // Each replaces the picture within about 3 s.
    QTest::newRow("slow pan") << pan('B', 110);
    QTest::newRow("slow pan over another picture") << pan('A', 110);
    QTest::newRow("slow zoom") << zoom_in('C', 0.012);
}

void TestSceneDetector::slow_camera_moves_give_no_cut() {
    QFETCH(QString, footage);

    const QString clip = path(QString("slow-%1.mp4").arg(QTest::currentDataTag()));
    QVERIFY(make_footage(clip, {{footage, 100}}));
    SceneCutDetector detector;
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), settings_with(27, 15))), Frames{0});
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), settings_with(27, 15, true))),
             Frames{0});
}

void TestSceneDetector::cuts_in_real_footage_data() {
    QTest::addColumn<QString>("name");  // the clip, made once for both modes
    QTest::addColumn<Preparation>("make");
    QTest::addColumn<bool>("luma_only");
    // The one cut's earliest and latest frame; empty: no cut.
    QTest::addColumn<Frames>("cut_between");
    QTest::addColumn<int>("whole");  // the new shot's first whole frame
    QTest::addColumn<int>("blend_middle");
    QTest::addColumn<StillLooks>("still");

    const auto footage = [](const QString& first, const QString& second, const ShotJoin& join,
                            int frames, const QStringList& encoding = kQuickH264) {
        return Preparation([=](const QString& target) {
            return make_real_footage(target, first, second, join, frames, encoding);
        });
    };
    const auto add = [](const char* tag, const Preparation& make, const Frames& cut_between,
                        int whole, int blend_middle, StillLooks still,
                        const QList<bool>& modes = {false, true}) {
        for (const bool luma_only : modes) {
            QTest::addRow("%s, %s", tag, luma_only ? "brightness only" : "full colour")
                << QString(tag) << make << luma_only << cut_between << whole << blend_middle
                << still;
        }
    };

    // The street until frame 60, a blend on 61-84, the film whole from 85.
    add("1 s fade", footage(real_street(300), real_film(5), {"fade", 25, 85}, 130), {84, 86}, 85,
        73, StillLooks::nearer_the_new_shot);
    // The film until frame 40, a blend on 41-59, the street whole from 60.
    add("0.8 s dissolve", footage(real_film(200), real_street(500), {"dissolve", 20, 60}, 110),
        {59, 61}, 60, 50, StillLooks::nearer_the_new_shot);
    // The dark film fades out on frames 49-59, frame 60 is black, and the bright street fades in
    // to be whole on frame 72.
    add("fade through black",
        footage(real_film(10), real_street(100), {"through black", 0, 72}, 130), {48, 73}, 72, -1,
        StillLooks::not_dark);
    // The photo until frame 50, a blend through white on 51-74, the street whole from 75.
    add("fade through white",
        footage(real_photo("building.jpg"), real_street(200), {"fadewhite", 25, 75}, 120), {63, 76},
        75, 60, StillLooks::nearer_the_new_shot);
    // The street fades out to black on frames 81-104 and stays black to the end: no new picture.
    add("fade out at the end",
        footage(real_street(400) + ",fade=t=out:start_frame=80:nb_frames=25", {}, {}, 130), {}, -1,
        -1, StillLooks::any);
    // The photo until frame 20, a blend on 21-57, the street whole from 58: too near the start for
    // a whole span before the blend.
    add("dissolve near the start",
        footage(real_photo("building.jpg"), real_street(300), {"dissolve", 38, 58}, 110), {57, 59},
        58, 39, StillLooks::nearer_the_new_shot);
    // Old film of the street until frame 25, a blend on 26-74 into the colour film, whole from 75:
    // too near the start for a whole span before the blend, and the flicker is never quiet.
    add("dissolve out of old film near the start",
        footage(old_film(real_street(100)), real_film(202), {"fade", 50, 75}, 93), {74, 76}, 75, 50,
        StillLooks::nearer_the_new_shot);
    // The same, flickering harder and with a slower beat as well, darker towards the corners: now
    // and then one frame's flicker changes the picture by a third of all the blend does.
    add("dissolve out of hard-flickering old film",
        footage(old_film(real_street(100), 0.07, 0.014) + ",vignette=PI/5", real_film(202),
                {"fade", 50, 75}, 93),
        {74, 76}, 75, 50, StillLooks::nearer_the_new_shot);
    // A photo panned right at 4 pixels a frame until frame 60, a blend on 61-97 into the fixed
    // camera over the street, whole from 98: the pan's changes neither add up nor carry the
    // shapes straight, and the street's people keep the picture changing after the blend.
    add("dissolve out of a pan into a fixed camera",
        footage(real_pan("leuvenA.jpg"), real_street(300), {"fade", 38, 98}, 140), {97, 99}, 98, 79,
        StillLooks::nearer_the_new_shot);
    // A pan lower down the same photo from the first frame, a blend on 22-59, the street whole
    // from 60: the span that takes in the whole blend has its middle frame past the blend's, and
    // the street has less contrast than the photo.
    add("dissolve out of a pan near the start",
        footage(real_pan("leuvenA.jpg", 120), real_street(300), {"fade", 38, 60}, 100), {59, 61},
        60, 41, StillLooks::nearer_the_new_shot);
    // A photo until frame 50, a blend on 51-99 into a pan over another photo at 4 pixels a frame,
    // whole from 100: the pan changes every frame after the blend about as much as the blend's
    // own frames, so that no frame looks complete by its changes alone.
    add("dissolve from a photo into a pan",
        footage(real_photo("building.jpg"), real_pan("leuvenA.jpg"), {"fade", 50, 100}, 140),
        {99, 101}, 100, 75, StillLooks::nearer_the_new_shot);
    // A photo until frame 60, a blend on 61-97 into the hand-held camera over a tree, whole from
    // 98.
    add("dissolve from a photo into a hand-held camera",
        footage(real_photo("building.jpg"), real_video("tree.avi", 0), {"fade", 38, 98}, 125),
        {97, 99}, 98, 79, StillLooks::nearer_the_new_shot);
    // A zoom into the middle of a photo and back out, twice in three seconds: the contrast dips
    // as the zoom nears the photo's plainer middle, and the frames change at every step.
    add("zooms in and out over a photo",
        footage(real_canvas("building.jpg") +
                    ",zoompan=z='2-cos(2*PI*on/38)':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=4000:"
                    "s=320x180:fps=25," +
                    kRenumbered,
                {}, {}, 150),
        {}, -1, -1, StillLooks::any);
    // A photo held for two seconds, then a camera setting off to the right across it, faster each
    // frame for 33 frames, then at 6 pixels a frame: from a blue sky with a few clouds the window
    // moves onto a building, so that its contrast, low and steady at first, rises faster and
    // faster.
    add("camera setting off from the sky onto a building",
        footage(real_canvas("home.jpg") +
                    QString(",loop=loop=-1:size=1,%1,crop=480:270:x='if(lt(n,50),0,if(lt(n,83),"
                            "0.09*(n-50)*(n-50),98+6*(n-83)))':y=135,%2")
                        .arg(kRenumbered, kSmallFrame),
                {}, {}, 150),
        {}, -1, -1, StillLooks::any);
    // The flicker changes each frame as much as the cut does; the shapes change only at the cut.
    add("old film cut to a photo",
        footage(old_film(real_street(50)), old_film(real_photo("fruits.jpg")), {"cut", 0, 60}, 120),
        {60, 60}, 60, -1, StillLooks::any);
    // The same street in old film 13 s later as shot: its flicker and jitter change every frame's
    // colours and shapes more than the people who moved in the meantime.
    add("old film cut to the same street later",
        footage(old_film(real_street(100)), old_film(real_street(229)), {"cut", 0, 60}, 120),
        {60, 60}, 60, -1, StillLooks::any);
    add("old film of one street", footage(old_film(real_street(100)), {}, {}, 120), {}, -1, -1,
        StillLooks::any);
    // A hand-held camera over the street, shaking by up to 14 pixels a frame, and the same
    // camera 20 s later as shot.
    const auto shaking = [](const QString& source) {
        return source +
               ",crop=288:162:x='16+9*sin(n*0.9)+5*sin(n*2.3+1)':y='9+5*sin(n*1.1+2)+3*sin(n*2.9)',"
               "scale=320:180";
    };
    add("shaking camera cut to the same street later",
        footage(shaking(real_street(100)), shaking(real_street(300)), {"cut", 0, 60}, 120),
        {60, 60}, 60, -1, StillLooks::any);
    add("shaking camera over one street", footage(shaking(real_street(300)), {}, {}, 120), {}, -1,
        -1, StillLooks::any);
    // 30 s later as shot (300 frames of 10 a second): the same street, other people on it.
    add("fixed camera 30 s later", footage(real_street(50), real_street(409), {"cut", 0, 60}, 120),
        {60, 60}, 60, -1, StillLooks::any);
    // The fixed camera is knocked on frame 60 and holds still again 6 pixels further right and 3
    // lower: every edge moves a little, where a cut to the same place moves a few people.
    add("fixed camera knocked aside",
        footage(real_street(50) +
                    ",crop=304:170:x='if(lt(n,60),8,14)':y='if(lt(n,60),4,7)',scale=320:180",
                {}, {}, 120),
        {}, -1, -1, StillLooks::any);
    // A photo held for 30 frames, then panned right at 6 pixels a frame into its brighter part:
    // the brightness rises as steadily as in a fade, but the shapes wander on their way.
    add("photo panned into its brighter part",
        footage(QString("movie=%1leuvenA.jpg,loop=loop=-1:size=1,%2,scale=960:-2,crop=320:180:"
                        "x='if(lt(n,30),40,40+(n-30)*6)':y=60,setsar=1,format=yuv420p")
                    .arg(kSampleFootage, kRenumbered),
                {}, {}, 90),
        {}, -1, -1, StillLooks::any);
    // Key frames every 12 frames coded far more coarsely than the frames after them: the picture
    // blurs and sharpens again twice a second.
    const QStringList pulsing =
        kQuickH264 + QStringList{"-g",  "12", "-keyint_min", "12", "-sc_threshold", "0",
                                 "-bf", "0",  "-qp",         "26", "-x264-params",  "ipratio=0.15"};
    add("still photo with grain and key-frame pulses",
        footage(real_photo("aero1.jpg") + ",noise=alls=16:allf=t+u", {}, {}, 150, pulsing), {}, -1,
        -1, StillLooks::any);
}

// Each clip is checked in the mode of its row, at the default settings.
void TestSceneDetector::cuts_in_real_footage() {
    QFETCH(QString, name);
    QFETCH(Preparation, make);
    QFETCH(bool, luma_only);
    QFETCH(Frames, cut_between);
    QFETCH(int, whole);
    QFETCH(int, blend_middle);
    QFETCH(StillLooks, still);

    QVERIFY2(QFile::exists(kSampleFootage + "vtest.avi"),
             "the sample footage of opencv-doc is missing: scripts/setup.sh installs it");
    const QString clip = path("real " + name + ".mp4");
    QVERIFY(QFile::exists(clip) || make(clip));

    const SceneCutSettings settings = settings_with(27, 15, luma_only);
    const QString fault = fault_in_chunked_decisions(scores_of_file(clip), settings);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    SceneCutDetector detector;
    const std::vector<DetectedScene> scenes = detector.detect(clip.toStdString(), settings);
    QStringList starts;
    for (const DetectedScene& scene : scenes) starts.append(QString::number(scene.first_frame));
    const QByteArray found = ("scenes at " + starts.join(' ')).toUtf8();
    if (cut_between.isEmpty()) {
        QVERIFY2(scenes.size() == 1, found.constData());
    } else {
        QVERIFY2(scenes.size() == 2 && scenes[1].first_frame >= cut_between[0] &&
                     scenes[1].first_frame <= cut_between[1],
                 found.constData());
        const std::vector<cv::Mat> frames = ffmpeg_frames(clip);
        const cv::Mat picture = scenes[1].first_picture.picture();
        const cv::Mat& new_shot = frames[std::size_t(whole)];
        if (still == StillLooks::nearer_the_new_shot) {
            const double from_new_shot = mean_channel_difference(picture, new_shot);
            const double from_blend =
                mean_channel_difference(picture, frames[std::size_t(blend_middle)]);
            QVERIFY2(from_new_shot < from_blend,
                     qPrintable(QString("the still of frame %1 is %2 levels from frame %3, %4 "
                                        "from frame %5")
                                    .arg(scenes[1].first_frame)
                                    .arg(from_new_shot)
                                    .arg(whole)
                                    .arg(from_blend)
                                    .arg(blend_middle)));
        } else if (still == StillLooks::not_dark) {
            QVERIFY2(mean_brightness(picture) >= 0.8 * mean_brightness(new_shot),
                     qPrintable(QString("the still of frame %1 has a mean brightness of %2, frame "
                                        "%3 of %4")
                                    .arg(scenes[1].first_frame)
                                    .arg(mean_brightness(picture))
                                    .arg(whole)
                                    .arg(mean_brightness(new_shot))));
        }
    }
}

void TestSceneDetector::a_change_of_hue_alone_cuts_only_in_full_colour() {
    // Red and cyan have the same value (the brightest channel) and opposite hues.
    const QString clip = path("hue.mp4");
    QVERIFY(make_segments(clip, {{"color=c=red", 50}, {"color=c=cyan", 50}}, "160x120", "25"));

    SceneCutDetector detector;
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), settings_with(27, 15))),
             (Frames{0, 50}));
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), settings_with(27, 15, true))),
             Frames{0});
}

// The scenes and their pictures, to compare two detections.
void compare_scenes(const std::vector<DetectedScene>& actual,
                    const std::vector<DetectedScene>& expected) {
    QCOMPARE(first_frames(actual), first_frames(expected));
    for (std::size_t index = 0; index < actual.size(); ++index) {
        QVERIFY2(same_pixels(actual[index].first_picture.picture(),
                             expected[index].first_picture.picture()),
                 qPrintable(QString::number(actual[index].first_frame)));
    }
}

void TestSceneDetector::kept_scores_serve_other_settings_without_decoding() {
    // Cyan lasts 5 frames: merged into the red scene at the default minimum of 15, its own
    // scene at a minimum of 5.
    const QString clip = path("kept.mp4");
    QVERIFY(make_segments(clip, {{"color=c=red", 50}, {"color=c=cyan", 5}, {"testsrc2", 50}},
                          "160x120", "25"));

    SceneCutDetector detector;
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), {})), (Frames{0, 50}));
    QCOMPARE(detector.frames_decoded_last(), std::int64_t{105});

    const QList<SceneCutSettings> others = {settings_with(27, 5), settings_with(27, 5, true),
                                            settings_with(90, 1), settings_with(27, 15)};
    for (const SceneCutSettings& settings : others) {
        const std::vector<DetectedScene> kept = detector.detect(clip.toStdString(), settings);
        // Only the picture of a scene not met before is decoded, never more than a whole pass.
        QCOMPARE_LE(detector.frames_decoded_last(), std::int64_t{105});
        SceneCutDetector fresh;
        compare_scenes(kept, fresh.detect(clip.toStdString(), settings));
        QCOMPARE(fresh.frames_decoded_last(), std::int64_t{105});
    }
    // Every scene of these settings has been met: nothing is decoded at all.
    for (const SceneCutSettings& settings : others) {
        detector.detect(clip.toStdString(), settings);
        QCOMPARE(detector.frames_decoded_last(), std::int64_t{0});
    }
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), settings_with(27, 5))),
             (Frames{0, 50, 55}));

    // The same file named another way is the same file.
    const QString roundabout = QDir(folder.path()).filePath("./sub/../kept.mp4");
    QVERIFY(QDir(folder.path()).mkpath("sub"));
    detector.detect(roundabout.toStdString(), {});
    QCOMPARE(detector.frames_decoded_last(), std::int64_t{0});
}

void TestSceneDetector::a_new_scene_is_reached_from_the_key_frame_before_it_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("format");

    // A key frame every 10 frames and B-frames between them.
    const QStringList h264 = {"-c:v", "libx264",     "-preset", "veryfast", "-g",
                              "10",   "-keyint_min", "10",      "-bf",      "3"};
    const QString uneven = "settb=1/1000,setpts='(N+0.6*floor(N/10))/25/TB'";
    QTest::newRow("MP4") << "seek.mp4" << QString() << h264;
    QTest::newRow("Matroska") << "seek.mkv" << QString() << h264;
    QTest::newRow("MPEG-TS") << "seek.ts" << QString() << (h264 + QStringList{"-f", "mpegts"});
    QTest::newRow("variable frame rate MP4")
        << "seek-vfr.mp4" << uneven << (h264 + QStringList{"-fps_mode", "passthrough"});
}

void TestSceneDetector::a_new_scene_is_reached_from_the_key_frame_before_it() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QStringList, format);

    // Mandelbrot's 6 frames are a scene of their own only at a minimum length of 6 or less.
    const QString clip = path(name);
    QVERIFY(make_segments(clip,
                          {{"testsrc2", 150}, {"mandelbrot", 6}, {"testsrc", 44}, {"testsrc2", 50}},
                          "160x120", "25", filter, format));
    SceneCutDetector detector;
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), {})), (Frames{0, 150, 200}));

    const std::vector<DetectedScene> scenes =
        detector.detect(clip.toStdString(), settings_with(27, 5));
    QCOMPARE(first_frames(scenes), (Frames{0, 150, 156, 200}));
    // From the key frame before frame 156, not from the start of the file.
    QCOMPARE_LE(detector.frames_decoded_last(), std::int64_t{20});
    QVERIFY(same_pixels(scenes[2].first_picture.picture(), read_sequentially(clip)[156]));
}

void TestSceneDetector::a_file_changed_on_disk_is_decoded_again() {
    const QString clip = path("changing.mp4");
    QVERIFY(make_segments(clip, {{"color=c=red", 30}, {"color=c=cyan", 30}}, "160x120", "25"));
    SceneCutDetector detector;
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), {})), (Frames{0, 30}));

    QVERIFY(make_segments(clip, {{"color=c=red", 20}, {"color=c=cyan", 40}, {"testsrc2", 20}},
                          "160x120", "25"));
    QCOMPARE(first_frames(detector.detect(clip.toStdString(), {})), (Frames{0, 20, 60}));
    QCOMPARE(detector.frames_decoded_last(), std::int64_t{80});
}

void TestSceneDetector::frame_numbers_match_the_reader_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("format");

    // B-frames reorder the pictures, and keyframes come every 2 s, as in most files.
    const QStringList h264 = {"-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-bf", "3"};
    // Every tenth frame lasts longer: the timestamps of a phone or screen recording.
    const QString uneven = "settb=1/1000,setpts='(N+0.6*floor(N/10))/25/TB'";
    const QStringList passthrough = {"-fps_mode", "passthrough"};

    QTest::newRow("MP4") << "cfr.mp4"
                         << "25" << QString() << h264;
    QTest::newRow("Matroska") << "cfr.mkv"
                              << "25" << QString() << h264;
    QTest::newRow("Matroska at 24 fps, rounded to ms") << "cfr24.mkv"
                                                       << "24" << QString() << h264;
    QTest::newRow("MPEG-TS") << "cfr.ts"
                             << "25" << QString() << (h264 + QStringList{"-f", "mpegts"});
    QTest::newRow("variable frame rate MP4") << "vfr.mp4"
                                             << "25" << uneven << (h264 + passthrough);
    QTest::newRow("variable frame rate Matroska") << "vfr.mkv"
                                                  << "25" << uneven << (h264 + passthrough);
    // A camera's full-range colours: the stills' conversion names the range apart from the format.
    QTest::newRow("full-range MP4")
        << "full-range.mp4"
        << "25" << QString() << (h264 + QStringList{"-pix_fmt", "yuvj420p"});
}

void TestSceneDetector::frame_numbers_match_the_reader() {
    QFETCH(QString, name);
    QFETCH(QString, rate);
    QFETCH(QString, filter);
    QFETCH(QStringList, format);

    const QString clip = path(name);
    QVERIFY(make_segments(
        clip, {{"color=c=red", 37}, {"testsrc2", 29}, {"color=c=blue", 44}, {"mandelbrot", 30}},
        "160x120", rate, filter, format));

    SceneCutDetector detector;
    const std::vector<DetectedScene> scenes = detector.detect(clip.toStdString(), {});
    const std::vector<cv::Mat> frames = read_sequentially(clip);
    QCOMPARE(detector.frames_decoded_last(), std::int64_t(frames.size()));
    QCOMPARE(first_frames(scenes), (Frames{0, 37, 66, 110}));
    QCOMPARE(picture_changes(frames), first_frames(scenes).mid(1));
    // Each scene's picture is the frame the reader reads at that number.
    for (const DetectedScene& scene : scenes) {
        QVERIFY2(same_pixels(scene.first_picture.picture(), frames[std::size_t(scene.first_frame)]),
                 qPrintable(QString::number(scene.first_frame)));
    }
}

void TestSceneDetector::unreadable_files_throw_a_description_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Preparation>("prepare");
    QTest::addColumn<QString>("expected");  // a pattern

    const Preparation nothing = [](const QString&) { return true; };
    const auto text = [](const QByteArray& bytes) {
        return [bytes](const QString& target) {
            QFile file(target);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
    };
    const auto cut = [](const QStringList& container) {
        return [container](const QString& target) { return write_cut_clip(target, container); };
    };

    QTest::newRow("missing") << "missing.mp4" << nothing << "No such file";
    QTest::newRow("a folder") << "folder.mp4" << Preparation([](const QString& target) {
        return QDir().mkpath(target);
    }) << "directory";
    QTest::newRow("not a video") << "notes.mp4" << Preparation(text("Notes, not a video.\n"))
                                 << "cannot open";
    QTest::newRow("empty") << "empty.mp4" << Preparation(text({})) << "cannot open";
    QTest::newRow("sound only") << "tone.m4a" << Preparation([](const QString& target) {
        return run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", target});
    }) << "no video stream";
    // The index comes last: without it nothing of the file can be found.
    QTest::newRow("MP4 cut before its index")
        << "cut-index.mp4" << Preparation(cut({"-f", "mp4"})) << "cannot open";
}

void TestSceneDetector::unreadable_files_throw_a_description() {
    QFETCH(QString, name);
    QFETCH(Preparation, prepare);
    QFETCH(QString, expected);

    const QString target = path(name);
    QVERIFY(prepare(target));

    SceneCutDetector detector;
    const QString good = path("good.mp4");
    QVERIFY(QFile::exists(good) || make_segments(good, {{"testsrc2", 10}}, "160x120", "25"));
    detector.detect(good.toStdString(), {});
    try {
        detector.detect(target.toStdString(), {});
        QFAIL("no exception");
    } catch (const std::runtime_error& error) {
        const QString description = error.what();
        QVERIFY2(description.contains(name), qPrintable(description));
        QVERIFY2(description.contains(QRegularExpression(expected)), qPrintable(description));
    }
    // What was kept of the good file outlives the failure: detecting it again decodes nothing.
    QCOMPARE(first_frames(detector.detect(good.toStdString(), {})), Frames{0});
    QCOMPARE(detector.frames_decoded_last(), std::int64_t{0});
}

void TestSceneDetector::decoding_threads_are_bounded_by_the_pictures_they_hold_data() {
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("threads");

    // Few processors: one each and one more, as FFmpeg would take.
    QTest::newRow("one core") << 1 << 1920 << 1080 << 2;
    QTest::newRow("full HD, 2 cores") << 2 << 1920 << 1080 << 3;
    QTest::newRow("4K, 2 cores") << 2 << 3840 << 2160 << 3;
    // Many: as many as 44 MiB of pictures make, whatever the count.
    QTest::newRow("full HD, 8 cores") << 8 << 1920 << 1080 << 9;
    QTest::newRow("full HD, 15 cores") << 15 << 1920 << 1080 << 14;
    QTest::newRow("full HD, 64 cores") << 64 << 1920 << 1080 << 14;
    QTest::newRow("4K, 15 cores") << 15 << 3840 << 2160 << 3;
    QTest::newRow("8K, 15 cores") << 15 << 7680 << 4320 << 2;
    QTest::newRow("size not known") << 15 << 0 << 0 << 16;
}

void TestSceneDetector::decoding_threads_are_bounded_by_the_pictures_they_hold() {
    QFETCH(int, cores);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, threads);

    // 8-bit 4:2:0, the usual pictures: a byte a pixel of brightness, half as much of colour.
    const auto picture_bytes = static_cast<std::size_t>(width) * height * 3 / 2;
    QCOMPARE(decoding_threads(cores, picture_bytes), threads);
}

void TestSceneDetector::stills_beyond_the_budget_come_back_byte_for_byte() {
    const QString spill = path("spill");
    QVERIFY(QDir().mkpath(spill));
    const cv::Size size(64, 48);
    const std::size_t one_still = std::size_t(size.area()) * 3;
    std::vector<cv::Mat> pictures;
    cv::RNG noise(12);
    for (int index = 0; index < 8; ++index) {
        pictures.emplace_back(index == 5 ? cv::Size(30, 20) : size, CV_8UC3);
        noise.fill(pictures.back(), cv::RNG::UNIFORM, 0, 256);
    }
    const auto quarter = [](cv::Size full) { return cv::Size(full.width / 4, full.height / 4); };
    {
        const auto store = StillStore::create({3 * one_still, quarter, spill.toStdString()});
        std::vector<Still> stills;
        for (const cv::Mat& picture : pictures) stills.push_back(store->add(picture.clone()));
        QCOMPARE_LE(store->resident_bytes(), 3 * one_still);
        QCOMPARE(QDir(spill).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{});
        QCOMPARE(descriptors_into(spill.toUtf8().constData()), 1);

        // Asked for in another order than they came, each comes back as it went in.
        for (const std::size_t index : {0, 7, 2, 5, 0, 3, 6, 1, 4}) {
            const cv::Mat& picture = pictures[index];
            QVERIFY(same_pixels(stills[index].picture(), picture));
            cv::Mat small;
            cv::resize(picture, small, quarter(picture.size()), 0, 0, cv::INTER_AREA);
            QVERIFY(same_pixels(stills[index].small_picture(small.size()), small));
            QCOMPARE_LE(store->resident_bytes(), 3 * one_still);
        }
    }
    // The file goes with the last of the stills and their store.
    QCOMPARE(descriptors_into(spill.toUtf8().constData()), 0);
}

void TestSceneDetector::decoded_stills_beyond_the_budget_come_back_byte_for_byte_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("encoding");
    QTest::newRow("4:2:0 H.264 with B-frames")
        << "yuv420p.mp4" << QStringList{"-c:v", "libx264", "-preset",  "ultrafast",
                                        "-bf",  "2",       "-pix_fmt", "yuv420p"};
    QTest::newRow("10-bit 4:2:2") << "yuv422p10.mkv"
                                  << QStringList{"-c:v", "ffv1", "-pix_fmt", "yuv422p10le"};
    QTest::newRow("packed RGB, one plane")
        << "rgb24.mkv" << QStringList{"-c:v", "png", "-pix_fmt", "rgb24"};
    QTest::newRow("palette") << "pal8.mkv" << QStringList{"-c:v", "png", "-pix_fmt", "pal8"};
    QTest::newRow("turned a quarter by the display matrix")
        << "turned.mp4" << QStringList{"-c:v",     "libx264", "-preset",       "ultrafast",
                                       "-pix_fmt", "yuv420p", "-metadata:s:v", "rotate=90"};
}

// Stills of decoded frames keep the decoder's own buffers, of every layout, and those that leave
// memory for the temporary file come back as the same frame, whose picture is ffmpeg's.
void TestSceneDetector::decoded_stills_beyond_the_budget_come_back_byte_for_byte() {
    QFETCH(QString, name);
    QFETCH(QStringList, encoding);
    const QString clip = path("kept-" + name);
    QVERIFY(run_ffmpeg(QStringList{"-f", "lavfi", "-i",
                                   "testsrc2=size=176x112:rate=25:duration=0.4,"
                                   "noise=alls=20:allf=t"} +
                       encoding + QStringList{clip}));
    const std::vector<cv::Mat> expected = ffmpeg_png_frames(clip);
    QCOMPARE(expected.size(), std::size_t(10));
    const QString spill = path("kept-spill");
    QVERIFY(QDir().mkpath(spill));
    // Room for about one picture: most of the frames wait in the file.
    const std::size_t budget = expected.front().total() * 3;
    {
        const auto store = StillStore::create({budget, {}, spill.toStdString()});
        std::vector<Still> stills;
        {
            FrameDecoder decoder(clip.toStdString());
            const auto conversion = std::make_shared<StillConversion>(decoder.stream());
            decoder.decode([&](const AVFrame& frame) {
                stills.push_back(store->add(frame, decoder.coded_size(), conversion));
                return true;
            });
        }
        QCOMPARE(stills.size(), expected.size());
        // Some have left memory for the file, which has no name in the folder.
        QCOMPARE(descriptors_into(spill.toUtf8().constData()), 1);
        // Asked for in another order than they came, after their decoder has gone.
        for (const std::size_t index : {0, 9, 2, 5, 0, 3, 8, 1, 7, 4, 6}) {
            QVERIFY2(same_pixels(stills[index].picture(), expected[index]),
                     qPrintable(QString("frame %1").arg(index)));
        }
    }
    QCOMPARE(descriptors_into(spill.toUtf8().constData()), 0);
}

namespace {

std::atomic<int> deprecated_format_warnings{0};

void count_deprecated_format_warnings(void* context, int level, const char* format,
                                      std::va_list arguments) {
    if (std::strstr(format, "deprecated pixel format")) ++deprecated_format_warnings;
    av_log_default_callback(context, level, format, arguments);
}

}  // namespace

// Full-range clips (as cameras and phones write them) are decoded in a format that FFmpeg's
// scaler warns about, and a scaler built again for every frame warned for every frame.
void TestSceneDetector::full_range_video_is_detected_without_a_warning_per_frame() {
    const QString clip = path("full-range.mp4");
    QVERIFY(run_ffmpeg({"-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=1[a];"
                        "smptebars=size=320x240:rate=25:duration=1[b];[a][b]concat",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuvj420p", clip}));
    deprecated_format_warnings = 0;
    av_log_set_callback(count_deprecated_format_warnings);
    const Frames found = detect(clip);
    av_log_set_callback(av_log_default_callback);
    QCOMPARE(found, (Frames{0, 25}));
    QCOMPARE(deprecated_format_warnings.load(), 0);
}

QTEST_APPLESS_MAIN(TestSceneDetector)
#include "test_scene_detector.moc"
