/*
 * Makes the tests' clips by running the ffmpeg program on generated pictures and tones, so it must
 * be on the PATH with the encoders named here. Each maker only builds an argument list, and
 * run_ffmpeg runs it and reports success. The order of arguments matters: an option applies to the
 * next input or output named after it, so input options stand before their -i and the output path
 * comes last.
 */
#include "fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTest>

bool run_ffmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", QStringList{"-y", "-nostdin", "-loglevel", "error"} + arguments);
    // Waits two minutes at most. The exit status and code mean something only once the process has
    // ended, so `finished` is tested before them.
    const bool finished = ffmpeg.waitForFinished(120000);
    const bool ok =
        finished && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (!ok) {
        qWarning("ffmpeg %s failed: %s", qPrintable(arguments.join(' ')),
                 ffmpeg.readAll().constData());
    }
    return ok;
}

// A `tone_hz` of zero or less gives a clip without a sound track. The length is set on the output,
// so an endless source is cut too: one second at 25 frames a second gives 25 frames.
bool make_clip(const QString& path, const QString& video_source, double seconds, int tone_hz) {
    QStringList arguments{"-f", "lavfi", "-i", video_source};
    if (tone_hz > 0) {
        arguments +=
            {"-f", "lavfi", "-i", QString("sine=frequency=%1:sample_rate=48000").arg(tone_hz)};
    }
    arguments +=
        {"-t",     QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
         "yuv420p"};
    if (tone_hz > 0) arguments += {"-c:a", "aac", "-ac", "1"};
    arguments += path;
    return run_ffmpeg(arguments);
}

namespace {

// Endless by itself, so each user limits it, with -t or with a duration added to it.
const QString tone = "sine=frequency=440:sample_rate=48000";

QStringList h264() {
    return {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
}

}  // namespace

// The offset stands between the two inputs and so shifts only the tone; the picture still starts
// at zero.
bool make_clip_with_late_sound(const QString& path, const QString& video_source, double seconds,
                               double delay) {
    return run_ffmpeg(QStringList{"-f", "lavfi", "-i", video_source, "-itsoffset",
                                  QString::number(delay), "-f", "lavfi", "-i", tone, "-t",
                                  QString::number(seconds)} +
                      h264() + QStringList{"-c:a", "aac", "-ac", "1", path});
}

// With `seconds` 2 and `delay` 0.5, the picture lasts 1.5 seconds from 0.5 on, and both tracks end
// at 2. The duration is appended with a colon, so `video_source` must already carry an option, and
// `delay` must be below `seconds`.
bool make_clip_with_late_picture(const QString& path, const QString& video_source, double seconds,
                                 double delay) {
    // Passed through as it comes, the picture keeps its late start instead of being padded with
    // copies of its first frame.
    return run_ffmpeg(QStringList{"-itsoffset", QString::number(delay), "-f", "lavfi", "-i",
                                  video_source + ":duration=" + QString::number(seconds - delay),
                                  "-f", "lavfi", "-i",
                                  tone + ":duration=" + QString::number(seconds), "-fps_mode",
                                  "passthrough"} +
                      h264() + QStringList{"-c:a", "aac", "-ac", "1", path});
}

bool make_clip_with_sound_hole(const QString& path, const QString& video_source, double seconds,
                               double from, double to) {
    // Drops the audio frames whose time lies in the range, ends included, and leaves the others
    // their time stamps, so later sound does not move up. The quotes keep the commas from
    // splitting the filter. Using -map turns off automatic stream choice, so the picture is mapped
    // as well.
    const QString drop_hole = QString("[1:a]aselect='not(between(t,%1,%2))'[a]").arg(from).arg(to);
    return run_ffmpeg(QStringList{"-f", "lavfi", "-i", video_source, "-f", "lavfi", "-i", tone,
                                  "-t", QString::number(seconds), "-filter_complex", drop_hole,
                                  "-map", "0:v", "-map", "[a]"} +
                      h264() + QStringList{"-c:a", "libopus", "-ac", "1", path});
}

bool make_long_scenes_clip(const QString& path) {
    // A file already there is reused without a look at its contents; delete it after changing the
    // recipe.
    if (QFile::exists(path)) return true;
    // The hue jumps by 133 degrees every 0.8 seconds, which is 20 frames, so 16 seconds hold 400
    // frames in 20 scenes.
    return run_ffmpeg({"-f", "lavfi", "-i",
                       "testsrc2=size=1280x720:rate=25:duration=16,hue=h='133*floor(t/0.8)',"
                       "noise=alls=10:allf=t",
                       "-c:v", "mjpeg", "-q:v", "2", path});
}

// Column X of frame N is white when bit X of N is set, so frame 5 has bars 0 and 2 white, as
// number_shown reads them. Twelve bars count to 4095, after which the numbers repeat.
bool make_numbered_clip(const QString& path, int width, int height, int frames, int key_interval,
                        const QStringList& extra) {
    // The bars are drawn one pixel each and widened, which is quick at any size.
    const QString bars = QString(
                             "nullsrc=size=12x1:rate=25,"
                             "geq=lum='255*mod(floor(N/pow(2\\,X))\\,2)':cb=128:cr=128,"
                             "scale=%1:%2:flags=neighbor,noise=alls=8:allf=t")
                             .arg(width)
                             .arg(height);
    // Equal longest and shortest intervals, with scene cuts off, put key frames at exact
    // multiples: 0, 25, 50 for an interval of 25. The tone never ends, so -shortest stops it with
    // the picture. `extra` comes after the defaults and can override them.
    const QString key = QString::number(key_interval);
    return run_ffmpeg(QStringList{"-f",        "lavfi",
                                  "-i",        bars,
                                  "-f",        "lavfi",
                                  "-i",        "sine=frequency=440:sample_rate=48000",
                                  "-frames:v", QString::number(frames),
                                  "-shortest", "-c:v",
                                  "libx264",   "-preset",
                                  "ultrafast", "-g",
                                  key,         "-keyint_min",
                                  key,         "-sc_threshold",
                                  "0",         "-bf",
                                  "3",         "-pix_fmt",
                                  "yuv420p",   "-c:a",
                                  "aac",       "-ac",
                                  "1"} +
                      extra + QStringList{path});
}
