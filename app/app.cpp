#include "app/app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/close_request_catcher.h"
#include "app/handler_guard.h"
#include "app/memory_release.h"
#include "app/window_accessibility.h"
#include "gallery/gallery_layout.h"
#include "gallery/hidden_while_rebuilt.h"
#include "media/audio_player.h"
#include "media/index_learner.h"

namespace {

// X11 colour values: Tk's "gray" is lighter than the CSS grey of the same name.
constexpr auto kX11Gray = "#BEBEBE";

// A new slider holds 0, so a range from 1 pulls its value up to 1 until the caller sets another.
// With a page step of 1, Page Up moves no further than an arrow key.
QSlider* make_horizontal_slider(QWidget* parent, int minimum, int maximum) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    return slider;
}

// Lays `frame` out with `Layout`, the same margin on every side and the given spacing.
template <typename Layout>
Layout* laid_out(QWidget* frame, int margin, int spacing) {
    auto* layout = new Layout(frame);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

App::App(QWidget* parent) : QWidget(parent) {
    install_window_accessibility();
    setWindowTitle("Zelvoro");
    // The size it asks for; show_fitted_to_screen shrinks it to the screen it opens on.
    resize(1240, 800);
    base_dir = std::filesystem::absolute(QCoreApplication::applicationDirPath().toStdString());

    open_folder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };

    after_id = new QTimer(this);
    after_id->setSingleShot(true);
    after_id->setTimerType(Qt::PreciseTimer);
    preview_refit = new QTimer(this);
    preview_refit->setSingleShot(true);
    preview_refit->setInterval(150);

    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(10, 10, 10, 5);
    window_layout->setSpacing(10);

    main_frame = new QWidget(this);
    laid_out<QHBoxLayout>(main_frame, 0, 10);
    window_layout->addWidget(main_frame, 1);

    build_left_column();
    build_right_column();
    build_footer();
    name_controls();
    wire_controls();
}

// Defined here and not in the header because destroying audio_player needs the full AudioPlayer
// type, which the header only declares.
App::~App() = default;

void App::build_left_column() {
    left_frame = new QWidget(main_frame);
    auto* layout = laid_out<QVBoxLayout>(left_frame, 0, 0);
    // The column takes whatever width the gallery leaves; its contents never widen it.
    left_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    static_cast<QHBoxLayout*>(main_frame->layout())->addWidget(left_frame, 1);

    video_frame = new QWidget(left_frame);
    video_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* video_layout = new QVBoxLayout(video_frame);
    video_layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(video_frame, 1);

    video_preview_label = new QLabel("動画プレビュー", video_frame);
    video_preview_label->setAlignment(Qt::AlignCenter);
    // A large picture must never grow the window.
    video_preview_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    video_preview_label->setAutoFillBackground(true);
    QPalette preview_palette = video_preview_label->palette();
    preview_palette.setColor(QPalette::Window, Qt::black);
    preview_palette.setColor(QPalette::WindowText, Qt::white);
    video_preview_label->setPalette(preview_palette);
    video_preview_label->setAcceptDrops(true);
    video_layout->addWidget(video_preview_label);

    build_playback_row();
    build_cut_strip_row();
    build_main_control_row();
    build_scene_control_row();
    keep_rows_apart();
}

// The column ignores its contents' width so that the preview never widens the window, yet no
// row may be squeezed below what it needs: at the window's minimum size a slider would run under
// the label beside it. The setting labels are as wide as their widest value, so that moving a
// slider does not shift the row.
void App::keep_rows_apart() {
    const QFontMetrics metrics = threshold_label->fontMetrics();
    threshold_label->setMinimumWidth(
        metrics.horizontalAdvance(QString("感度: %1").arg(threshold_scale->maximum())));
    min_scene_len_label->setMinimumWidth(
        metrics.horizontalAdvance(QString("最小シーン長: %1").arg(min_scene_len_scale->maximum())));
    int widest = 0;
    for (QWidget* row : {playback_frame, main_control_frame, scene_control_frame}) {
        widest = std::max(widest, row->minimumSizeHint().width());
    }
    left_frame->setMinimumWidth(widest);
}

void App::build_playback_row() {
    playback_frame = new QWidget(left_frame);
    auto* row = laid_out<QHBoxLayout>(playback_frame, 5, 10);

    play_btn = new QPushButton("▶ 再生", playback_frame);
    play_btn->setEnabled(false);
    row->addWidget(play_btn);

    auto* seek_column = new QVBoxLayout;
    seek_column->setSpacing(0);
    seek_bar = make_horizontal_slider(playback_frame, 0, 100);
    seek_bar->setEnabled(false);
    seek_column->addWidget(seek_bar);
    time_label = new QLabel("00:00 / 00:00", playback_frame);
    seek_column->addWidget(time_label, 0, Qt::AlignRight);
    row->addLayout(seek_column, 1);

    left_frame->layout()->addWidget(playback_frame);
}

void App::build_main_control_row() {
    main_control_frame = new QWidget(left_frame);
    auto* row = laid_out<QHBoxLayout>(main_control_frame, 5, 10);

    select_video_btn = new QPushButton("動画を選択", main_control_frame);
    row->addWidget(select_video_btn);
    detect_scenes_btn = new QPushButton("シーンを検出", main_control_frame);
    detect_scenes_btn->setEnabled(false);
    row->addWidget(detect_scenes_btn);
    add_frame_btn = new QPushButton("この画面を追加", main_control_frame);
    add_frame_btn->setEnabled(false);
    row->addWidget(add_frame_btn);
    row->addStretch(1);

    left_frame->layout()->addWidget(main_control_frame);
}

void App::build_scene_control_row() {
    scene_control_frame = new QWidget(left_frame);
    auto* row = laid_out<QHBoxLayout>(scene_control_frame, 5, 10);

    threshold_label = new QLabel(QString("感度: %1").arg(scene_threshold), scene_control_frame);
    row->addWidget(threshold_label);
    threshold_scale = make_horizontal_slider(scene_control_frame, 1, 100);
    threshold_scale->setFixedWidth(200);
    threshold_scale->setValue(scene_threshold);
    row->addWidget(threshold_scale);

    min_scene_len_label =
        new QLabel(QString("最小シーン長: %1").arg(min_scene_len), scene_control_frame);
    row->addWidget(min_scene_len_label);
    min_scene_len_scale = make_horizontal_slider(scene_control_frame, 1, 100);
    min_scene_len_scale->setFixedWidth(200);
    min_scene_len_scale->setValue(min_scene_len);
    row->addWidget(min_scene_len_scale);

    luma_only_check = new QCheckBox("輝度のみ", scene_control_frame);
    row->addWidget(luma_only_check);
    row->addStretch(1);

    left_frame->layout()->addWidget(scene_control_frame);
}

void App::build_right_column() {
    right_frame = new QWidget(main_frame);
    auto* grid = laid_out<QGridLayout>(right_frame, 0, 0);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    right_frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    static_cast<QHBoxLayout*>(main_frame->layout())->addWidget(right_frame, 0);

    right_header_frame = new QWidget(right_frame);
    auto* header = new QHBoxLayout(right_header_frame);
    header->setContentsMargins(0, 0, 0, 0);
    frames_header_label = new QLabel("抽出したフレーム", right_header_frame);
    header->addWidget(frames_header_label, 0, Qt::AlignHCenter);
    grid->addWidget(right_header_frame, 0, 0, 1, 2);

    right_control_frame = new QWidget(right_frame);
    auto* controls = laid_out<QHBoxLayout>(right_control_frame, 5, 10);
    check_all_btn = new QPushButton("すべて選択/解除", right_control_frame);
    check_all_btn->setEnabled(false);
    save_frame_btn = new QPushButton("チェックした画像を保存", right_control_frame);
    save_frame_btn->setEnabled(false);
    for (QPushButton* button : {check_all_btn, save_frame_btn}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        controls->addWidget(button);
    }
    grid->addWidget(right_control_frame, 1, 0, 1, 2);

    frames_canvas = new QScrollArea(right_frame);
    frames_canvas->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frames_canvas->setLineWidth(2);
    frames_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    frames_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frames_canvas->setWidgetResizable(true);
    frames_scrollbar = frames_canvas->verticalScrollBar();
    grid->addWidget(frames_canvas, 2, 0, 1, 2);

    scrollable_frame = new QWidget;
    auto* cells = new QGridLayout(scrollable_frame);
    // Every cell has the same free margin on each side: half the spacing between neighbours.
    cells->setContentsMargins(kCellMargin, kCellMargin, kCellMargin, kCellMargin);
    cells->setSpacing(2 * kCellMargin);
    cells->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    frames_canvas->setWidget(scrollable_frame);

    // Wide enough for three thumbnails side by side, with the scrollbar beside them.
    const int cell_width = kThumbnailWidth + 2 * kCellBorderSelected + 2 * kCellMargin;
    const int scrollbar_width = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    frames_canvas->setFixedWidth(kGalleryColumns * cell_width + scrollbar_width +
                                 2 * frames_canvas->frameWidth());
}

void App::build_footer() {
    bottom_frame = new QWidget(this);
    auto* row = new QHBoxLayout(bottom_frame);
    row->setContentsMargins(0, 0, 0, 0);
    warning_label = new QLabel(
        "注意: Soraで生成された動画は、著作権やウォーターマークの対象となる場合があります。",
        bottom_frame);
    QPalette footer_palette = warning_label->palette();
    footer_palette.setColor(QPalette::WindowText, QColor(kX11Gray));
    warning_label->setPalette(footer_palette);
    row->addWidget(warning_label);
    row->addStretch(1);
    layout()->addWidget(bottom_frame);
}

// What a screen reader says for each control that shows no text of its own, and what the
// settings do, on hovering.
void App::name_controls() {
    video_preview_label->setAccessibleName("動画プレビュー");
    seek_bar->setAccessibleName("再生位置");
    threshold_scale->setAccessibleName("感度");
    min_scene_len_scale->setAccessibleName("最小シーン長");
    frames_canvas->setAccessibleName("抽出したフレーム");
    frames_scrollbar->setAccessibleName("抽出したフレームのスクロール");
    const QString threshold_tip =
        "値を大きくするほど大きな変化だけを切れ目とし、見つかるシーンが減ります。";
    const QString min_scene_len_tip =
        "シーンの最短のフレーム数で、前の切れ目からこれより近い切れ目は数えません。";
    for (QWidget* threshold : std::initializer_list<QWidget*>{threshold_label, threshold_scale}) {
        threshold->setToolTip(threshold_tip);
    }
    for (QWidget* length :
         std::initializer_list<QWidget*>{min_scene_len_label, min_scene_len_scale}) {
        length->setToolTip(min_scene_len_tip);
    }
    luma_only_check->setToolTip("色を使わず、明るさの変化だけでシーンの切れ目を探します。");
}

void App::wire_controls() {
    video_preview_label->installEventFilter(this);
    video_frame->installEventFilter(this);
    seek_bar->installEventFilter(this);
    frames_canvas->installEventFilter(this);
    threshold_scale->installEventFilter(this);
    min_scene_len_scale->installEventFilter(this);
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        button->installEventFilter(this);
        // A focused push button is pressed by Enter as well as by Space.
        if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(true);
    }

    connect(play_btn, &QPushButton::clicked, this,
            [this] { run_guarded("toggle_play", [this] { toggle_play(); }); });
    connect(after_id, &QTimer::timeout, this,
            [this] { run_guarded("play_video", [this] { play_video(); }); });
    connect(preview_refit, &QTimer::timeout, this,
            [this] { run_guarded("show_preview_exactly", [this] { show_preview_exactly(); }); });
    connect(select_video_btn, &QPushButton::clicked, this,
            [this] { run_guarded("select_video", [this] { select_video(); }); });
    connect(detect_scenes_btn, &QPushButton::clicked, this,
            [this] { run_guarded("detect_scenes", [this] { detect_scenes(); }); });
    connect(add_frame_btn, &QPushButton::clicked, this,
            [this] { run_guarded("add_shown_frame", [this] { add_shown_frame(); }); });
    connect(threshold_scale, &QSlider::valueChanged, this, [this](int value) {
        run_guarded("_update_threshold_label", [&] { _update_threshold_label(value); });
    });
    connect(min_scene_len_scale, &QSlider::valueChanged, this, [this](int value) {
        run_guarded("_update_min_scene_len_label", [&] { _update_min_scene_len_label(value); });
    });
    connect(check_all_btn, &QPushButton::clicked, this,
            [this] { run_guarded("toggle_check_all", [this] { toggle_check_all(); }); });
    connect(save_frame_btn, &QPushButton::clicked, this,
            [this] { run_guarded("save_checked_frames", [this] { save_checked_frames(); }); });
    wire_cut_strip();
    wire_keys();
}

// Space plays and pauses, and the arrows step a frame, wherever the focused control has no use
// for them (see focus_takes_key). The window's commands have their buttons' keys; each presses its
// button, which does nothing while the button is disabled.
void App::wire_keys() {
    const auto on_key = [this](Qt::Key key, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this,
                [action] { run_guarded("key", [action] { action(); }); });
    };
    on_key(Qt::Key_Space, [this] {
        if (play_btn->isEnabled()) toggle_play();
    });
    on_key(Qt::Key_Left, [this] { step_frame(-1); });
    on_key(Qt::Key_Right, [this] { step_frame(1); });

    const auto press_on = [this](QKeySequence keys, QPushButton* button) {
        connect(new QShortcut(keys, this), &QShortcut::activated, button, &QPushButton::click);
    };
    press_on(QKeySequence::Open, select_video_btn);
    press_on(QKeySequence::Save, save_frame_btn);
    press_on(QKeySequence::SelectAll, check_all_btn);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
    }
}

// Whether a control uses the key itself when focused, so that the window's own key gives way: a
// button or a tick box takes Space, a setting slider its arrows, and the gallery its arrows and,
// while a thumbnail is selected, Space. The seek bar leaves its arrows to the window's: a step
// lands where the handle goes, as the bar's own keys do.
bool App::focus_takes_key(const QObject* focused, const QKeyEvent& key) const {
    if (key.modifiers() & ~Qt::KeypadModifier) return false;
    if (key.key() == Qt::Key_Space) {
        return qobject_cast<const QAbstractButton*>(focused) ||
               (focused == frames_canvas && selected_thumbnail_index);
    }
    const bool arrow = key.key() == Qt::Key_Left || key.key() == Qt::Key_Right;
    return arrow && (focused == threshold_scale || focused == min_scene_len_scale ||
                     focused == frames_canvas);
}

bool App::eventFilter(QObject* watched, QEvent* event) {
    // Sent to the focused control before a shortcut takes a key.
    if (event->type() == QEvent::ShortcutOverride &&
        focus_takes_key(watched, *static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (watched == video_preview_label) {
        // Long work under way keeps the video it works on, and a video being opened has its index
        // read: nothing is taken until they end.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls() && !running_task && !index_wait) {
                drag->acceptProposedAction();
            }
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QList<QUrl> urls = drop->mimeData()->urls();
            drop->acceptProposedAction();
            // Open after the drag-and-drop machinery has finished with the event, so that the
            // modal boxes an open may show do not run inside it; a window closed meanwhile has
            // let go of its video for good and opens nothing more.
            QTimer::singleShot(0, this, [this, urls] {
                if (!closed && !running_task && !index_wait) {
                    run_guarded("_on_drop", [&] { _on_drop(urls); });
                }
            });
            return true;
        }
    }
    if (watched == video_frame && event->type() == QEvent::Resize) refit_preview();
    if (watched == frames_canvas && event->type() == QEvent::KeyPress &&
        gallery_key(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    if (watched == seek_bar && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        align_cut_strip();
    }
    if (watched == seek_bar) seek_after_key_or_wheel(*event);
    if (watched == seek_bar) {
        auto* mouse =
            event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                ? static_cast<QMouseEvent*>(event)
                : nullptr;
        if (mouse && mouse->button() == Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonPress) {
                seek_press_active = true;
                move_seek_handle_to_press(*mouse);
            } else if (seek_press_active) {
                // Seek once the slider has taken the release and holds its final value. The press
                // counts as held until then, so that no playback tick moves the handle away from
                // where the user let go.
                QTimer::singleShot(0, this, [this] {
                    seek_press_active = false;
                    if (!closed) run_guarded("on_seek_release", [this] { on_seek_release(); });
                });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void App::on_closing() {
    // Long work under way stops as soon as it can; it uses none of the media let go of here.
    if (running_task) running_task->cancel();
    if (is_playing) stop_playback();
    release_media();
    closed = true;
    close();
}

// The event is accepted with no regard to how on_closing went, so that method cannot keep the
// window open. Once closed is set, a further request skips it.
void App::closeEvent(QCloseEvent* event) {
    if (!closed) run_guarded("on_closing", [this] { on_closing(); });
    event->accept();
}

// Long work stops as a close of the window stops it, at a whole file. A message box or a dialog
// waits inside a handler that goes on with the open video once it is answered, so the window is
// not closed under it; every event loop ends instead, the box's among them, the handler finishes
// without waiting for anyone, and the window goes with the program. (The toolkit's quit() would
// close every window first, this one under the handler too, and a box may refuse to close.)
void App::end_on_signal() {
    if (running_task || !QApplication::activeModalWidget()) close();
    QCoreApplication::exit(0);
}

// The caller's progress must outlive the call, as running_task points at it. Calls must not nest:
// an inner one would leave running_task null while the outer one still worked.
TaskEnd App::run_in_background(const QString& label, TaskProgress& progress,
                               const std::function<void()>& work) {
    running_task = &progress;
    // Clears the pointer on every way out, exceptions included. Being declared before the catcher
    // it runs after it, so close requests are let go first.
    const auto finished = qScopeGuard([this] { running_task = nullptr; });
    const CloseRequestCatcher close_requests(*this);
    return run_long_task(this, label, progress, work);
}

void App::clear_gallery() {
    save_frame_btn->setEnabled(false);
    check_all_btn->setEnabled(false);
    selected_thumbnail_index.reset();
    frames_canvas->setAccessibleDescription({});
    extracted_frames.clear();
    extracted_frame_places.clear();
    checked_vars.clear();
    // Each cell owns its thumbnail label, its tick box and the picture it shows; its parent
    // destroys it once control is back in the event loop, and it disappears at once.
    {
        const HiddenWhileRebuilt rebuilding(*scrollable_frame);
        for (QFrame* cell : thumbnail_widgets) {
            cell->hide();
            cell->deleteLater();
        }
    }
    thumbnail_widgets.clear();
    // The frames were the bulk of the program's memory: let the system have it back now.
    return_freed_memory();
}

// Details, when given, wait behind the box's "details" button, so that a long list of failures
// does not make the box taller than the screen.
void App::show_error(const QString& title, const QString& text, const QString& details) {
    if (details.isEmpty()) {
        QMessageBox::critical(this, title, text);
        return;
    }
    // The static critical() takes no detailed text, so this box is built by hand. exec() returns
    // once the user closes it, so a local object lives long enough.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
    box.setDetailedText(details);
    box.exec();
}

void App::show_warning(const QString& title, const QString& text) {
    QMessageBox::warning(this, title, text);
}

void App::show_information(const QString& title, const QString& text) {
    QMessageBox::information(this, title, text);
}
