#pragma once

#include <QString>
#include <QStringList>

// Test videos are made at test time with the ffmpeg command line, so that no binary fixture is
// committed and each test states the content it relies on.

// Runs `ffmpeg -y -loglevel error <arguments>`; fails the calling test (QVERIFY) when ffmpeg fails.
// Returns whether it succeeded, for callers that must stop early.
[[nodiscard]] bool run_ffmpeg(const QStringList& arguments);

// Makes a clip from a lavfi video source expression (e.g. "testsrc2=size=320x240:rate=25") of the
// given length, with a sine tone of `tone_hz` on a mono 48 kHz track unless tone_hz is 0.
// Encodes H.264 (yuv420p) into the container implied by the file's extension.
[[nodiscard]] bool make_clip(const QString& path, const QString& video_source, double seconds,
                             int tone_hz = 440);

// Clips whose sound does not run beside the picture from its first frame to its last, as
// recordings, screen captures and joined clips have them. The picture comes from
// `video_source`, H.264; the sound is a 440 Hz tone, mono, 48 kHz.

// The sound starts `delay` seconds after the picture and ends with it (MP4, AAC).
[[nodiscard]] bool make_clip_with_late_sound(const QString& path, const QString& video_source,
                                             double seconds, double delay);

// The picture starts `delay` seconds after the sound; both end together (MP4, AAC).
[[nodiscard]] bool make_clip_with_late_picture(const QString& path, const QString& video_source,
                                               double seconds, double delay);

// The sound from `from` to `to` seconds is missing, and what follows keeps its timestamps, as
// where a recorder lost its sound for a while (Matroska, Opus).
[[nodiscard]] bool make_clip_with_sound_hole(const QString& path, const QString& video_source,
                                             double seconds, double from, double to);

// A clip long enough that detecting its scenes and saving its stills take a while: 16 s of
// 1280x720 at 25 frames a second, with grain, the picture's colours turned every 0.8 s, so that
// it has 20 scenes. Motion JPEG of fine quality, which FFmpeg decodes on one thread whatever the
// number of cores: detecting lasts over a second on a machine of many cores too. Made once per
// path, which names a Matroska file.
[[nodiscard]] bool make_long_scenes_clip(const QString& path);

// A clip whose frames show their own numbers, from 0: twelve upright bars across the picture,
// bar b white where bit b of the number is set (read back with number_shown), under grain that
// changes every frame, as footage has it. H.264 with a key frame every `key_interval` frames and
// B-frames, a 440 Hz tone beside it; `extra` goes to ffmpeg before the output's name.
[[nodiscard]] bool make_numbered_clip(const QString& path, int width, int height, int frames,
                                      int key_interval, const QStringList& extra = {});
