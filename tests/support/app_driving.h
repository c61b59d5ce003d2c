#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

#include "scenes/still_store.h"

class App;
class QMimeData;
class QSlider;

// What the tests share to drive the window as a user does and to look at what it shows.

std::filesystem::path fs_path(const QString& path);

[[nodiscard]] bool write_file(const QString& path, const QByteArray& bytes);

// Same size, type and every pixel value.
bool same_pixels(const cv::Mat& a, const cv::Mat& b);

// Every frame of a file, read one after the other from its start.
std::vector<cv::Mat> read_all_frames(const QString& path);

// The frames as the gallery keeps them, in a store of their own held by the stills.
std::vector<Still> as_stills(const std::vector<cv::Mat>& frames);

// A frame as an RGB image, whole or scaled to `size` with OpenCV's area averaging: the plain way
// to the pixels that a label showing the frame must hold, for comparing with what it shows.
QImage frame_to_image(const cv::Mat& bgr_frame);
QImage scaled_frame_image(const cv::Mat& bgr_frame, cv::Size size);

// The picture the preview shows, and a frame as the preview would show it: fitted into the
// preview's area the way the window does it.
QImage shown_image(const App& app);
QImage as_previewed(const App& app, const cv::Mat& frame);

QPoint seek_handle_centre(const QSlider* slider);
// The point of the seek bar's groove `fraction` of the way along it, on its middle line.
QPoint seek_groove_point(const QSlider* slider, double fraction);

// The number a frame of make_numbered_clip shows, read from its bars; -1 where a bar is neither
// clearly white nor clearly black.
int number_shown(const QImage& picture);

// Drags the items over the preview and drops them there, as the window system delivers a drop.
void drop_on_preview(App& app, const QList<QUrl>& urls);
// The same with the data a file manager offers, such as "text/uri-list" bytes.
void drop_on_preview(App& app, const QMimeData& mime);

// Returns right after a playback tick, so that the next one is a frame's time away: the seek that
// a release starts runs once the event loop is back, and a tick in between would move the bar.
void wait_for_a_tick(App& app);
