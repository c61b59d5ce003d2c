// The sound player on a real decoder and SDL's disk driver: every sample the player hands to
// the device lands in a file, in the device's format. The player opens a mono track as a mono
// device of 32-bit floats at the track's rate, so the fixtures' 48 kHz mono tones come back as
// 48000 floats a second. The disk driver paces itself like a sound card unless
// SDL_DISKAUDIODELAY shortens its wait.

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "media/audio_player.h"
#include "media/audio_ring.h"
#include "support/fixtures.h"

namespace {

// Converts between seconds and sample counts throughout. It has to match the fixtures' sound and
// the rate asked of ffmpeg for the reference track.
constexpr int rate = 48000;

std::filesystem::path path_of(const QString& file) {
    return file.toStdString();
}

// Opens the file and drops the player again at once. The result is the exception's text, or an
// empty string when the file opened; exceptions of other types pass through to the caller.
QString open_error(const QString& file) {
    try {
        AudioPlayer player(path_of(file));
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The player fills pauses and late sound with exact zeros; decoded sound never holds a run
// this long of them.
constexpr std::size_t silence_run = 32;

// Reads raw floats from the given byte to the end of the file. A file that cannot be opened or
// positioned gives an empty result, so callers compare sizes before they compare samples.
std::vector<float> read_recording(const QString& file, qint64 from_byte = 0) {
    QFile recording(file);
    // The start is moved down to a whole float, e.g. byte 10 to byte 8; from a position within a
    // float every later value would be garbage.
    if (!recording.open(QIODevice::ReadOnly) || !recording.seek(from_byte - from_byte % 4))
        return {};
    const QByteArray bytes = recording.readAll();
    // The division drops an incomplete float at the end: 10 bytes give 2 samples, and the copy
    // below takes just 8 bytes.
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Removes the zeros that the player put in and keeps those that belong to the sound. A run of 31
// zeros is copied, a run of 32 is dropped, so 5 samples, 40 zeros and 3 samples come out as 8
// samples.
std::vector<float> without_silence(const std::vector<float>& samples) {
    std::vector<float> sound;
    std::size_t i = 0;
    while (i < samples.size()) {
        std::size_t end = i;
        while (end < samples.size() && samples[end] == 0.0f) ++end;
        if (end - i < silence_run)
            sound.insert(sound.end(), samples.begin() + i, samples.begin() + end);
        // From here on the samples are nonzero up to the next zero or the end. One of the two
        // inner loops moves forward in each pass, so the outer loop ends.
        i = end;
        while (i < samples.size() && samples[i] != 0.0f) sound.push_back(samples[i++]);
    }
    return sound;
}

// Both arrays must hold at least count samples; the callers compare the sizes first. The small
// tolerance allows for rounding differences between two decoding paths, and only the first
// mismatch is reported.
bool same_sound(const float* heard, const float* expected, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::abs(heard[i] - expected[i]) > 1e-4f) {
            qWarning("sample %zu differs: %f instead of %f", i, heard[i], expected[i]);
            return false;
        }
    }
    return true;
}

// A WAV file whose sound is in a format that no decoder knows (format tag 0x7777).
void write_wav_of_unknown_codec(const QString& file) {
    // Here rate is just a handy byte count: 48000 bytes at 2 bytes a sample make half a second.
    const QByteArray data(rate, '\x5a');
    QFile wav(file);
    // A failure here marks the running test as failed but returns only from this helper, not from
    // its caller.
    QVERIFY(wav.open(QIODevice::WriteOnly));
    QDataStream out(&wav);
    // RIFF numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows it: the WAVE word, the format chunk's header and body, the
    // data chunk's header and the data, 4 + 8 + 16 + 8 + 48000 = 48036.
    out << quint32(4 + 8 + 16 + 8 + data.size());
    out.writeRawData("WAVEfmt ", 8);
    // In order: size of the format chunk, format tag, channels, sample rate, bytes a second, bytes
    // a sample frame and bits a sample. Apart from the tag they are consistent, so the codec alone
    // is what cannot be handled.
    out << quint32(16) << quint16(0x7777) << quint16(1) << quint32(rate) << quint32(2 * rate)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), static_cast<int>(data.size()));
}

// A sine changes its sign twice a period, so 1760 changes in 2 seconds mean 1760 / 2 / 2 = 440 Hz.
// The count must not be zero, as the length divides the result.
double zero_crossing_hz(const float* samples, std::size_t count) {
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < count; ++i) {
        // Zero counts as positive, so a sample that lies exactly on the axis does not add a
        // crossing of its own.
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    return crossings / 2.0 / (static_cast<double>(count) / rate);
}

// Runs of sound and of exact silence, in order: what a listener hears as sound and pauses.
struct Run {
    bool sound;
    // Samples and frames are the same number here, because the sound is mono.
    std::size_t frames;
};

// Splits at every change between zero and nonzero, with no minimum length, unlike without_silence.
// The samples 0.2, 0.1, 0, 0, 0.3 give sound of 2, silence of 2 and sound of 1.
std::vector<Run> sound_and_silence_runs(const std::vector<float>& samples) {
    std::vector<Run> runs;
    for (const float sample : samples) {
        const bool sound = sample != 0.0f;
        // A new run starts at 0 because the next line counts the current sample in either case.
        if (runs.empty() || runs.back().sound != sound) runs.push_back({sound, 0});
        ++runs.back().frames;
    }
    return runs;
}

// Sound and silence as "value x frames" words, e.g. "1x100 0x50 2x100": what a test expects.
QString run_lengths(const std::vector<float>& samples) {
    QStringList words;
    std::size_t i = 0;
    while (i < samples.size()) {
        std::size_t end = i;
        while (end < samples.size() && samples[end] == samples[i]) ++end;
        words << QString("%1x%2").arg(samples[i]).arg(end - i);
        i = end;
    }
    return words.join(' ');
}

// The sound frames of the file's sound track as ffprobe decodes them: start on the track's
// time line and sample count.
struct ProbedFrame {
    double start_seconds;
    int samples;
};

// Gives one string for each line of bare comma-separated values. An ffprobe that does not start,
// takes longer than a minute or exits with an error gives an empty list, which callers have to
// tell from real output.
QStringList ffprobe_lines(const QStringList& arguments) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", QStringList{"-v", "error", "-of", "csv=p=0"} + arguments);
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) return {};
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

std::vector<ProbedFrame> probed_sound_frames(const QString& file) {
    std::vector<ProbedFrame> frames;
    for (const QString& line :
         ffprobe_lines({"-select_streams", "a:0", "-show_entries",
                        "frame=best_effort_timestamp_time,nb_samples", file})) {
        const QStringList fields = line.split(',');
        // Lines with fewer than two fields carry no usable frame and are skipped.
        if (fields.size() >= 2) frames.push_back({fields[0].toDouble(), fields[1].toInt()});
    }
    return frames;
}

// Where the first picture lies on the container's time line. The player counts its positions from
// there, so the tests subtract this from ffprobe's times.
double probed_picture_start(const QString& file) {
    const QStringList lines =
        ffprobe_lines({"-select_streams", "v:0", "-show_entries", "stream=start_time", file});
    return lines.isEmpty() ? 0.0 : lines.front().toDouble();
}

}  // namespace

// The clips are made once and shared by the tests, and every player records to the same file. A
// test that reads that file from its first byte relies on it holding nothing but the sound of the
// player opened last, so players are not to overlap there.
class AudioPlayerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString tone_clip;
    QString two_tone_clip;
    QString silent_clip;
    QString recording() const { return dir.filePath("device.raw"); }
    QString fixture(const QString& name) const { return dir.filePath(name); }

    // Has to be called before the player is constructed, as the device takes up the delay when it
    // opens. Tests that measure the clock against real time must not use it.
    void play_faster_than_real_time() { qputenv("SDL_DISKAUDIODELAY", "1"); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Read once, when the first player starts SDL's sound output.
        qputenv("SDL_AUDIODRIVER", "disk");
        // The recording lies in the temporary folder and is removed with the fixtures when the
        // test object goes.
        qputenv("SDL_DISKAUDIOFILE", recording().toUtf8());
        tone_clip = fixture("tone.mp4");
        QVERIFY(make_clip(tone_clip, "testsrc2=size=160x120:rate=25", 3, 440));
        silent_clip = fixture("silent.mp4");
        QVERIFY(make_clip(silent_clip, "testsrc2=size=160x120:rate=25", 2, 0));
        // 440 Hz for two seconds, then 880 Hz for two more.
        two_tone_clip = fixture("two_tones.mp4");
        QVERIFY(
            run_ffmpeg({"-f",         "lavfi",
                        "-i",         "testsrc2=size=160x120:rate=25",
                        "-f",         "lavfi",
                        "-i",         "aevalsrc=0.5*sin(2*PI*t*if(lt(t\\,2)\\,440\\,880)):s=48000",
                        "-t",         "4",
                        "-c:v",       "libx264",
                        "-preset",    "ultrafast",
                        "-pix_fmt",   "yuv420p",
                        "-c:a",       "aac",
                        "-ac",        "1",
                        two_tone_clip}));
    }

    // Qt Test runs this after each test and each data row, failed ones included, so a shortened
    // delay cannot leak into the tests that measure real time.
    void cleanup() { qunsetenv("SDL_DISKAUDIODELAY"); }

    void clock_follows_real_time_and_stands_still_while_paused() {
        AudioPlayer player(path_of(tone_clip));
        // Pausing straight after opening keeps the clock near zero; the check below allows for the
        // little that may have played by then.
        player.pause();
        const std::optional<double> opened_at = player.get_position();
        QVERIFY(opened_at.has_value());
        QVERIFY2(*opened_at < 0.05, qPrintable(QString::number(*opened_at)));
        QTest::qWait(300);
        // Compared exactly, without tolerance: a paused clock must not creep at all.
        QCOMPARE(player.get_position(), opened_at);

        // The first sound reaches the clock a device buffer or two after resume(); the rate is
        // measured from there.
        player.resume();
        // A missing position counts as -1 and so as not yet moving. Once this holds there was a
        // value to read in the next line.
        QTRY_VERIFY(player.get_position().value_or(-1) > *opened_at);
        const double moving_from = *player.get_position();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(1000);
        const double played = player.get_position().value_or(-1) - moving_from;
        const double elapsed = wall.elapsed() / 1000.0;
        // The clock moves with the device's buffers and the test machine may be busy, so 30
        // percent either way is allowed.
        QVERIFY2(played > 0.7 * elapsed && played < 1.3 * elapsed,
                 qPrintable(QString("%1 s of sound in %2 s").arg(played).arg(elapsed)));

        player.pause();
        const std::optional<double> paused_at = player.get_position();
        QTest::qWait(300);
        QCOMPARE(player.get_position(), paused_at);
    }

    void clock_follows_a_seek_data() {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<double>("target");
        QTest::newRow("forward while paused") << false << 2.0;
        QTest::newRow("forward while playing") << true << 2.0;
        // The test lets the sound play for 0.7 s before it seeks, so 0.25 really lies behind the
        // clock.
        QTest::newRow("back while playing") << true << 0.25;
        QTest::newRow("to the start") << true << 0.0;
        // A negative target is expected to act as 0.
        QTest::newRow("before the start") << false << -1.0;
    }

    void clock_follows_a_seek() {
        QFETCH(bool, playing);
        QFETCH(double, target);
        AudioPlayer player(path_of(tone_clip));
        if (!playing) player.pause();
        QTest::qWait(700);

        QElapsedTimer wall;
        wall.start();
        player.seek(target);
        const double expected = std::max(target, 0.0);
        // The clock must show the target as soon as seek() returns, even while playing and before
        // any sound from there has reached the device.
        QCOMPARE(player.get_position(), std::optional<double>(expected));
        // Starts the rows that were paused; for the others this is a second resume, which must not
        // disturb the playing.
        player.resume();
        QTRY_VERIFY(player.get_position().value_or(-1) > expected + 0.3);
        const double elapsed = wall.elapsed() / 1000.0;
        const double played = player.get_position().value_or(-1) - expected;
        // Only too fast a clock is a failure, for instance one that still counts sound queued
        // before the seek. A slow start is allowed, and the wall clock has been running since
        // before the seek.
        QVERIFY2(played < 1.3 * elapsed,
                 qPrintable(QString("%1 s of sound in %2 s").arg(played).arg(elapsed)));
    }

    void position_is_gone_once_the_track_ends() {
        AudioPlayer player(path_of(tone_clip));
        // Leaves about 0.3 s of the 3 s track to play.
        player.seek(2.7);
        QTRY_VERIFY_WITH_TIMEOUT(!player.get_position().has_value(), 3000);
        QTest::qWait(100);
        // Checked again after a pause, since the position must stay gone and not come back with a
        // late buffer.
        QVERIFY(!player.get_position().has_value());

        // The end is not final: a seek back into the track brings both the position and the sound
        // back.
        player.seek(1.0);
        QCOMPARE(player.get_position(), std::optional<double>(1.0));
        QTRY_VERIFY(player.get_position().value_or(-1) > 1.1);
    }

    void seek_beyond_the_track_reports_no_position() {
        AudioPlayer player(path_of(tone_clip));
        player.seek(10.0);
        // The check retries because the player may report the target until it finds that no sound
        // is left there.
        QTRY_VERIFY_WITH_TIMEOUT(!player.get_position().has_value(), 3000);
    }

    // A video without a sound track is no error: the controls can be called as usual and there is
    // simply no position to follow.
    void file_without_sound_opens_silently() {
        AudioPlayer player(path_of(silent_clip));
        player.pause();
        player.resume();
        player.seek(1.0);
        QTest::qWait(100);
        QVERIFY(!player.get_position().has_value());
        player.close();
    }

    void close_lets_a_new_player_open_at_once() {
        AudioPlayer first(path_of(tone_clip));
        QTest::qWait(100);
        first.close();
        // A second close, and pause or resume after it, must do nothing; only seek() reports that
        // the player is closed.
        first.close();
        QVERIFY(!first.get_position().has_value());
        first.pause();
        first.resume();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, first.seek(1.0));

        // The first player object still exists here, so close() itself, not the destructor, must
        // have given the device back.
        AudioPlayer second(path_of(tone_clip));
        QTRY_VERIFY(second.get_position().value_or(-1) > 0.2);
    }

    // The destructor has to stop a playing device without a close() before it. Five short rounds
    // catch it at an early stage of playing, and the last player shows that the output still works
    // afterwards.
    void player_closes_when_destroyed_while_playing() {
        for (int round = 0; round < 5; ++round) {
            AudioPlayer player(path_of(tone_clip));
            QTest::qWait(30);
        }
        AudioPlayer player(path_of(tone_clip));
        QTRY_VERIFY(player.get_position().value_or(-1) > 0.2);
    }

    void file_names_are_taken_literally_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks and Japanese letters") << dir.filePath("音声 テスト {1}.mp4");
        // ffmpeg would read the part before the colon as a protocol. The name is relative, so the
        // test makes the fixture folder the current one.
        QTest::newRow("relative, like a URL") << "http:clip.mp4";
    }

    void file_names_are_taken_literally() {
        QFETCH(QString, name);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // QFile::copy does not overwrite, so a copy left from before has to go first.
        QFile::remove(name);
        QVERIFY(QFile::copy(tone_clip, name));
        // Lives outside the try block so that the current folder is put back before a check on it
        // can leave the test.
        std::optional<double> position;
        try {
            AudioPlayer player(path_of(name));
            position = player.get_position();
        } catch (const std::runtime_error& error) {
            QWARN(error.what());
        }
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(position.has_value());
    }

    void unplayable_file_throws_a_description_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("description");
        QFile text(fixture("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("these are notes, not a video\n");
        // Closing writes the buffered text to disk before a player opens the file.
        text.close();
        // The filter spoils the sound packets while the container stays intact, so the file opens
        // and fails only at decoding.
        QVERIFY(run_ffmpeg({"-i", tone_clip, "-c", "copy", "-bsf:a", "noise=amount=1",
                            fixture("broken_sound.mp4")}));

        write_wav_of_unknown_codec(fixture("unknown_codec.wav"));

        QTest::newRow("not media")
            << fixture("notes.txt") << QStringList{"notes.txt", "Invalid data found"};
        QTest::newRow("missing") << fixture("gone.mp4")
                                 << QStringList{"gone.mp4", "No such file or directory"};
        QTest::newRow("undecodable sound track")
            << fixture("broken_sound.mp4")
            << QStringList{"cannot decode the sound track", "Invalid data found"};
        QTest::newRow("sound track without a decoder")
            << fixture("unknown_codec.wav") << QStringList{"no decoder for the sound track"};
    }

    void unplayable_file_throws_a_description() {
        QFETCH(QString, file);
        QFETCH(QStringList, description);
        // When the file opens after all, the message is empty and the first expected part is
        // reported as missing.
        const QString message = open_error(file);
        for (const QString& part : description) {
            QVERIFY2(message.contains(part), qPrintable(message));
        }
    }

    void device_receives_the_tone_data() {
        QTest::addColumn<int>("tone_hz");
        QTest::newRow("440 Hz") << 440;
        QTest::newRow("1000 Hz") << 1000;
    }

    void device_receives_the_tone() {
        QFETCH(int, tone_hz);
        const QString clip = fixture(QString("tone%1.mp4").arg(tone_hz));
        QVERIFY(make_clip(clip, "testsrc2=size=160x120:rate=25", 2, tone_hz));
        play_faster_than_real_time();
        {
            AudioPlayer player(path_of(clip));
            // The position disappears when the track has been played to its end. Leaving the block
            // then destroys the player, so the recording is complete before it is read.
            QTRY_VERIFY_WITH_TIMEOUT(!player.get_position().has_value(), 10000);
        }
        const std::vector<float> sound = without_silence(read_recording(recording()));
        const std::vector<float> track = decoded_by_ffmpeg(clip);
        // Also catches a failed reference decoding, which gives an empty track that would
        // otherwise match an empty recording.
        QVERIFY(track.size() >= 2 * rate);
        QCOMPARE(sound.size(), track.size());
        QVERIFY(same_sound(sound.data(), track.data(), sound.size()));
        const double hz = zero_crossing_hz(sound.data(), sound.size());
        QVERIFY2(std::abs(hz - tone_hz) < tone_hz * 0.02, qPrintable(QString("%1 Hz").arg(hz)));
    }

    // How decoded sound is laid out on the time line, given as "start_seconds frames" runs of
    // the values 1, 2, ... through a ring far smaller than the gaps, at 1000 frames a second.
    void sound_takes_its_place_on_the_time_line_data() {
        QTest::addColumn<double>("starts_at");
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<QString>("heard");
        QTest::newRow("runs that continue one another")
            << 0.0 << QStringList{"0 100", "0.1 100"} << "1x100 2x100";
        QTest::newRow("a late start is preceded by silence")
            << 0.0 << QStringList{"0.3 100"} << "0x300 1x100";
        QTest::newRow("a hole is silence of its length")
            << 0.0 << QStringList{"0 100", "0.25 100", "0.35 100"} << "1x100 0x150 2x100 3x100";
        // The 300 frames run from -0.2 to 0.1 s; the 200 before zero are dropped and 100 remain.
        QTest::newRow("sound before the start is left out")
            << 0.0 << QStringList{"-0.2 300"} << "1x100";
        // The second run covers frames 50 to 150, of which the first 50 fall on time already
        // filled by the first run.
        QTest::newRow("sound for a time already heard is left out")
            << 0.0 << QStringList{"0 100", "0.05 100"} << "1x100 2x50";
        // The runs are stamped 3 ms after and 2 ms before the places where they would join
        // exactly; such small differences must neither add silence nor cut sound.
        QTest::newRow("timestamps rounded to the millisecond continue")
            << 0.0 << QStringList{"0 100", "0.103 100", "0.198 100"} << "1x100 2x100 3x100";
        QTest::newRow("after a seek, silence up to the sound")
            << 2.0 << QStringList{"2.5 100"} << "0x500 1x100";
    }

    void sound_takes_its_place_on_the_time_line() {
        QFETCH(double, starts_at);
        QFETCH(QStringList, runs);
        QFETCH(QString, heard);
        constexpr int ring_rate = 1000;
        // With room for 64 frames, a silence of 300 needs at least five rounds of filling and
        // emptying.
        SampleRing ring(64, 1, ring_rate);
        ring.restart_at(starts_at);
        std::vector<float> out;
        std::optional<double> first_heard_at;
        // Empties the ring after each put, as the device would, and notes the time of the first
        // frames taken.
        const auto take_all = [&] {
            std::vector<float> taken(ring.queued_frames());
            const SampleRing::Taken got = ring.take(taken.data(), taken.size());
            if (!first_heard_at) first_heard_at = got.start_seconds;
            out.insert(out.end(), taken.begin(), taken.end());
        };
        for (int i = 0; i < runs.size(); ++i) {
            const QStringList run = runs[i].split(' ');
            const double start = run[0].toDouble();
            // Each run has its own value, so the output shows which run a frame came from.
            const std::vector<float> samples(run[1].toUInt(), static_cast<float>(i + 1));
            std::size_t used = 0;
            for (int round = 0; used < samples.size(); ++round) {
                QVERIFY2(round < 1000, "the ring takes nothing more");
                // The ring may take only part of what it is offered. The rest is offered again
                // with its own start time: after 64 frames of a run at 0.1 s, the next piece
                // starts at 0.164 s.
                used += ring.put(samples.data() + used, samples.size() - used,
                                 start + static_cast<double>(used) / ring_rate);
                take_all();
            }
        }
        QCOMPARE(run_lengths(out), heard);
        QCOMPARE(first_heard_at, std::optional<double>(starts_at));
    }

    void a_hole_in_the_sound_is_heard_as_silence_of_its_length() {
        // Sound for 1.5 s, nothing for 2 s, sound again for 0.5 s; played from 1 s in, at the
        // pace of a sound card, so that the device never waits for the decoder.
        const QString clip = fixture("hole.mkv");
        QVERIFY(make_clip_with_sound_hole(clip, "testsrc2=size=160x120:rate=25", 4, 1.5, 3.5));
        const double picture_start = probed_picture_start(clip);
        const std::vector<ProbedFrame> frames = probed_sound_frames(clip);
        QVERIFY(frames.size() > 2);
        double hole_from = 0;
        double hole_to = 0;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            // A sound frame ends where its samples run out: 1024 samples at 48 kHz last 0.0213 s.
            // Only a gap of over a second between one end and the next start is taken as the hole.
            const double end = frames[i - 1].start_seconds + double(frames[i - 1].samples) / rate;
            if (frames[i].start_seconds - end > 1.0) {
                hole_from = end - picture_start;
                hole_to = frames[i].start_seconds - picture_start;
            }
        }
        // The hole is nominally 2 s long, but its edges fall on whole sound frames, so the
        // expected lengths come from ffprobe and not from the recipe.
        QVERIFY2(hole_to - hole_from > 1.9, "the fixture has no hole");
        const ProbedFrame& last = frames.back();
        const double sound_end = last.start_seconds + double(last.samples) / rate - picture_start;

        std::vector<float> heard;
        {
            AudioPlayer player(path_of(clip));
            player.pause();
            player.seek(1.0);
            // Taken while the player is paused and already at its target, so whatever sound
            // follows in the file was played after resume().
            const qint64 before_resume = QFileInfo(recording()).size();
            player.resume();
            QTRY_VERIFY_WITH_TIMEOUT(!player.get_position().has_value(), 10000);
            player.close();
            heard = read_recording(recording(), before_resume);
        }
        std::vector<Run> runs = sound_and_silence_runs(heard);
        // Silence before the first sound and after the last comes from the device waiting, not
        // from the track. Without it, sound, hole and sound must remain.
        if (!runs.empty() && !runs.front().sound) runs.erase(runs.begin());
        if (!runs.empty() && !runs.back().sound) runs.pop_back();
        QCOMPARE(runs.size(), std::size_t(3));
        // Nominally 0.5 s or 24000 frames, then 96000 of silence and 24000 of sound; compared to
        // the exact frame.
        QCOMPARE(runs[0].frames, std::size_t(std::llround((hole_from - 1.0) * rate)));
        QCOMPARE(runs[1].frames, std::size_t(std::llround((hole_to - hole_from) * rate)));
        QCOMPARE(runs[2].frames, std::size_t(std::llround((sound_end - hole_to) * rate)));
    }

    void sound_from_before_the_first_frame_is_not_played() {
        const QString clip = fixture("late_picture.mp4");
        QVERIFY(make_clip_with_late_picture(clip, "testsrc2=size=160x120:rate=25", 3, 1.5));
        const std::vector<float> track = decoded_by_ffmpeg(clip);
        const std::vector<ProbedFrame> frames = probed_sound_frames(clip);
        QVERIFY(!frames.empty());
        // The muxer puts the picture's start on its own time base, not exactly at 1.5 s.
        const double picture_seconds = probed_picture_start(clip) - frames.front().start_seconds;
        QVERIFY2(picture_seconds > 1.4, qPrintable(QString::number(picture_seconds)));
        // For a picture at exactly 1.5 s this would be sample 72000 of the track.
        const auto picture_start = static_cast<std::size_t>(std::llround(picture_seconds * rate));
        QVERIFY(track.size() > picture_start + rate);
        play_faster_than_real_time();
        {
            AudioPlayer player(path_of(clip));
            // Time zero is the first picture, not the first sound, even though the sound track
            // begins earlier.
            QCOMPARE(player.get_position(), std::optional<double>(0.0));
            QTRY_VERIFY_WITH_TIMEOUT(!player.get_position().has_value(), 10000);
        }
        const std::vector<float> sound = without_silence(read_recording(recording()));
        QCOMPARE(sound.size(), track.size() - picture_start);
        QVERIFY(same_sound(sound.data(), &track[picture_start], sound.size()));
    }

    void sound_resumes_exactly_at_the_seek_target() {
        const std::vector<float> track = decoded_by_ffmpeg(two_tone_clip);
        QVERIFY(track.size() > 4 * rate);
        play_faster_than_real_time();
        std::vector<float> after_seek;
        {
            AudioPlayer player(path_of(two_tone_clip));
            player.pause();
            // While paused the device writes silence, so all sound that follows in the
            // recording comes from after the seek.
            QTest::qWait(50);
            const qint64 before_seek = QFileInfo(recording()).size();
            player.seek(2.5);
            player.resume();
            QTRY_VERIFY_WITH_TIMEOUT(!player.get_position().has_value(), 10000);
            player.close();
            after_seek = without_silence(read_recording(recording(), before_seek));
        }
        // The seek target of 2.5 s as a sample index, 120000, in whole numbers so that no rounding
        // is involved.
        const std::size_t target = 5 * rate / 2;
        QCOMPARE(after_seek.size(), track.size() - target);
        QVERIFY(same_sound(after_seek.data(), &track[target], after_seek.size()));
        // The target lies in the second half of the clip, so a pitch of 880 Hz confirms that
        // nothing of the 440 Hz part was played.
        const double hz = zero_crossing_hz(after_seek.data(), after_seek.size());
        QVERIFY2(std::abs(hz - 880) < 880 * 0.02, qPrintable(QString("%1 Hz").arg(hz)));
    }

private:
    // The whole sound track as the ffmpeg command line decodes it: mono floats at 48 kHz.
    std::vector<float> decoded_by_ffmpeg(const QString& clip) {
        // The raw file is written beside the clip and is removed with the temporary folder.
        const QString raw = clip + ".f32";
        if (!run_ffmpeg({"-i", clip, "-vn", "-f", "f32le", "-ac", "1", "-ar", "48000", raw})) {
            return {};
        }
        // The output is headerless 32-bit floats, the same layout as the device's recording, so
        // the same reader serves both.
        return read_recording(raw);
    }
};

QTEST_GUILESS_MAIN(AudioPlayerTest)
#include "test_audio_player.moc"
