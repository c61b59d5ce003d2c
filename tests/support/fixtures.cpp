#include "fixtures.h"

#include <QProcess>
#include <QTest>

bool run_ffmpeg(const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", QStringList{"-y", "-nostdin", "-loglevel", "error"} + arguments);
    const bool finished = ffmpeg.waitForFinished(120000);
    const bool ok =
        finished && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (!ok) {
        qWarning("ffmpeg %s failed: %s", qPrintable(arguments.join(' ')),
                 ffmpeg.readAll().constData());
    }
    return ok;
}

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
