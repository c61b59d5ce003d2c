#pragma once

#include <QWidget>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "app/long_task.h"
#include "export/frame_export.h"
#include "gallery/gallery_entries.h"
#include "media/file_identity.h"
#include "media/playback_clock.h"
#include "media/playback_rules.h"
#include "media/video_reader.h"
#include "scenes/scene_cut_detector.h"

class AudioPlayer;
class CutStrip;
class IndexLearner;
class QCheckBox;
class QEventLoop;
class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSlider;
class QTimer;
class QUrl;

// The one main window. It owns the state of the run and every widget; each user command or event
// is one method, defined in the folder of the subsystem it belongs to.
class App : public QWidget {
    Q_OBJECT

    // The methods, grouped by the file that defines each; the fields follow them.

    // app/app.cpp: construction, the rows and the wiring of the window, closing, long work, boxes
public:
    explicit App(QWidget* parent = nullptr);
    ~App() override;
    void end_on_signal();  // SIGTERM or SIGINT
    void on_closing();
    void clear_gallery();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_left_column();
    void keep_rows_apart();
    void build_playback_row();
    void build_main_control_row();
    void build_scene_control_row();
    void build_right_column();
    void build_footer();
    void name_controls();
    void wire_controls();
    void wire_keys();
    bool focus_takes_key(const QObject* focused, const QKeyEvent& key) const;
    // Runs long work off the event loop behind a progress dialog; see run_long_task. Closing the
    // window meanwhile cancels it.
    TaskEnd run_in_background(const QString& label, TaskProgress& progress,
                              const std::function<void()>& work);
    // Modal message boxes; each waits inside the handler that shows it.
    void show_error(const QString& title, const QString& text, const QString& details = {});
    void show_warning(const QString& title, const QString& text);
    void show_information(const QString& title, const QString& text);

    // app/command_line.cpp: the file named on the command line
public:
    void _open_given_file(const std::filesystem::path& file);

    // media/opening.cpp: choosing and opening a video, its index, its sound, the preview
public:
    void select_video();
    void _on_drop(const QList<QUrl>& urls);
    void select_video_from_path(const std::filesystem::path& path);
    void _display_main_preview(const FrameImage& frame);
    void _update_time_label(int current_frame = 0);

private:
    std::shared_ptr<const VideoIndex> learn_index();
    void take_index(std::shared_ptr<const VideoIndex> index);
    void enable_video_controls(bool enabled);
    std::unique_ptr<VideoReader> open_reader_for(const std::filesystem::path& path);
    bool video_file_unchanged();
    void take_reader(std::unique_ptr<VideoReader> reader);
    void open_audio_player();
    void tell_sound_failure(const QString& text);
    void release_media();
    PreviewTarget preview_target() const;
    void show_frame(const DecodedFrame& frame);
    bool show_next_frame();

    // media/playback.cpp: play, pause and the playback tick on the sound's clock
public:
    void stop_playback();
    void toggle_play();
    void play_video();

private:
    double playback_clock_now(double first_due);
    bool catch_up_with_clock(double clock_seconds);

    // media/seeking.cpp: the seek bar's release, its keys and wheel, stepping a frame
public:
    void on_seek_release();
    void step_frame(int frames);

private:
    void seek_after_key_or_wheel(const QEvent& event);
    bool seek_to(int target);
    void keep_to_video_end();
    void seek_sound_to(int target, const char* log_prefix, const char* warning_prefix);

    // media/seek_bar_click.cpp: a press on the seek bar's groove
private:
    void move_seek_handle_to_press(const QMouseEvent& press);

    // media/preview_refit.cpp: the preview fitted again after the window changes size
private:
    void refit_preview();
    void show_preview_exactly();

    // scenes/detection_settings.cpp: "感度", "最小シーン長" and "輝度のみ"
public:
    void _update_threshold_label(int value);
    void _update_min_scene_len_label(int value);
    bool luma_only() const;

    // scenes/detect_scenes.cpp: "シーンを検出"
public:
    void detect_scenes();

private:
    void show_detected(std::vector<GalleryEntry> detected, std::vector<GalleryEntry> added);

    // scenes/cut_strip_view.cpp: the cut strip under the seek bar
private:
    void build_cut_strip_row();
    void wire_cut_strip();
    void update_cut_strip();
    void update_cut_strip_marks();
    void align_cut_strip();

    // gallery/thumbnails.cpp: the cells of the gallery, a click on one, "すべて選択/解除"
public:
    void _display_thumbnails();
    void _on_thumbnail_click(int index);
    void toggle_check_all();

private:
    QFrame* make_thumbnail_cell(std::size_t index);
    void insert_thumbnail(std::size_t at);

    // gallery/added_frames.cpp: "この画面を追加" and a gallery shown from its entries
public:
    void add_shown_frame();

private:
    void add_to_gallery(const Still& still, std::int64_t frame);
    void show_gallery(const std::vector<GalleryEntry>& entries);
    void gallery_shown_for_video();
    std::vector<GalleryEntry> gallery_entries() const;
    std::vector<GalleryEntry> entries_added_by_hand() const;
    StillPlace place_of(std::size_t index) const;

    // gallery/gallery_keys.cpp: the keys of the focused gallery
private:
    bool gallery_key(const QKeyEvent& key);

    // export/save_frames.cpp: "チェックした画像を保存" and the box that reports it
public:
    void save_checked_frames();

private:
    void report_saved(const FrameExportReport& report, const std::filesystem::path& output_dir);
    void show_saved(const QString& text, const std::filesystem::path& output_dir);

public:
    // State of the run.
    std::filesystem::path base_dir;
    std::optional<std::filesystem::path> video_path;
    std::unique_ptr<VideoReader> cap;
    double fps = 0;
    int total_frames = 0;
    bool is_playing = false;
    QTimer* after_id = nullptr;  // the playback tick; pending while active
    PlaybackCounters playback_counters;
    std::unique_ptr<AudioPlayer> audio_player;
    std::vector<QFrame*> thumbnail_widgets;
    std::optional<int> selected_thumbnail_index;
    // Each kept scene's first frame; see Still for where its pixels live.
    std::vector<Still> extracted_frames;
    // Where each of extracted_frames was taken; entries beyond its end have an unknown place.
    std::vector<StillPlace> extracted_frame_places;
    std::vector<QCheckBox*> checked_vars;
    int scene_threshold = 27;
    int min_scene_len = 15;

    // The video the gallery's frames were taken from; saved files are named after it even when
    // a later attempt to open another file failed.
    std::optional<std::filesystem::path> frames_video_path;
    // Keeps what was learnt of the last video analysed for the rest of the run.
    SceneCutDetector scene_detector;
    // The local date and time that stamps the names of saved files; the system's when empty.
    std::function<std::tm()> save_clock;
    // Shows a folder in the desktop's file manager; returns whether the desktop took the request.
    std::function<bool(const QUrl&)> open_folder;

    // Widgets, in creation order.
    QWidget* main_frame = nullptr;
    QWidget* left_frame = nullptr;
    QWidget* right_frame = nullptr;
    QWidget* video_frame = nullptr;
    QLabel* video_preview_label = nullptr;
    QWidget* playback_frame = nullptr;
    QPushButton* play_btn = nullptr;
    QSlider* seek_bar = nullptr;
    QLabel* time_label = nullptr;
    QWidget* cut_strip_frame = nullptr;
    CutStrip* cut_strip = nullptr;
    QWidget* main_control_frame = nullptr;
    QPushButton* select_video_btn = nullptr;
    QPushButton* detect_scenes_btn = nullptr;
    QPushButton* add_frame_btn = nullptr;
    QWidget* scene_control_frame = nullptr;
    QLabel* threshold_label = nullptr;
    QSlider* threshold_scale = nullptr;
    QLabel* min_scene_len_label = nullptr;
    QSlider* min_scene_len_scale = nullptr;
    QCheckBox* luma_only_check = nullptr;
    QWidget* right_header_frame = nullptr;
    QLabel* frames_header_label = nullptr;
    QWidget* right_control_frame = nullptr;
    QPushButton* check_all_btn = nullptr;
    QPushButton* save_frame_btn = nullptr;
    QScrollArea* frames_canvas = nullptr;
    QScrollBar* frames_scrollbar = nullptr;
    QWidget* scrollable_frame = nullptr;
    QWidget* bottom_frame = nullptr;
    QLabel* warning_label = nullptr;

private:
    bool seek_press_active = false;
    // Whether the sound of the open video has failed and the user was told so.
    bool sound_failure_told = false;
    bool closed = false;
    TaskProgress* running_task = nullptr;  // the long work under way, if any

    // The number of the frame the preview shows of the open video, or last showed before a
    // thumbnail click showed a still.
    int shown_frame = 0;
    // The gallery's entry that the preview shows since a thumbnail was clicked, none while it
    // shows the player's frame, and the full size of the picture it shows.
    std::optional<GalleryEntry> preview_still;
    cv::Size preview_picture_size;
    // Draws the preview afresh from its frame once the window has stopped changing size.
    QTimer* preview_refit = nullptr;
    PlaybackClock playback_clock;
    // The open video's index, none until it has been read beside the window.
    std::shared_ptr<const VideoIndex> video_index;
    // Reads the index of the video just opened; the wait for it, while it runs.
    std::unique_ptr<IndexLearner> index_learner;
    QEventLoop* index_wait = nullptr;
    // Counts the videos opened, so that an index read for one is not taken for the next.
    std::uint64_t openings = 0;
    std::optional<std::shared_ptr<const VideoIndex>> learnt_index;
    // The open video's file as it was opened; one gone or changed since is not read again.
    std::optional<FileIdentity> opened_file;
    // The settings of the detection whose cuts the gallery shows, none before one on this video.
    std::optional<SceneCutSettings> detected_settings;
    // The cuts of the gallery shown, as the strip marks them.
    std::vector<std::int64_t> gallery_cuts;
    // The frames the user added by hand, made on the first one.
    std::shared_ptr<StillStore> added_stills;
};
