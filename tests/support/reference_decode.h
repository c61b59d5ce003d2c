#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

// What ffmpeg's own command line makes of a video, as the reference that playback is held to.

// Every frame of the first video stream, as ffmpeg decodes it: in display order, turned upright
// by the display matrix, none dropped or repeated; 8-bit BGR.
std::vector<cv::Mat> ffmpeg_frames(const QString& path);

// Every frame of the first video stream as ffmpeg writes it to a PNG (a 16-bit one for video of
// more than 8 bits a sample), its scaler told where the stream declares its 4:2:0 chroma samples
// sit; read back as 8-bit BGR, 16-bit samples rounded to the nearest 8-bit level.
std::vector<cv::Mat> ffmpeg_png_frames(const QString& path);

// Whether the video stream has more than 8 bits a sample.
bool deeper_than_8_bits(const QString& path);

// Each decoded frame's presentation time in seconds, counted from the first frame's.
std::vector<double> ffprobe_frame_seconds(const QString& path);

// The video stream's length as its container states it, when it does.
std::optional<double> ffprobe_video_duration(const QString& path);

// The mean difference per colour channel, in levels, between two pictures; 255 when their sizes
// differ.
double mean_difference(const QImage& a, const QImage& b);
