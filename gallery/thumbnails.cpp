#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/app.h"
#include "app/handler_guard.h"
#include "gallery/gallery_layout.h"
#include "gallery/hidden_while_rebuilt.h"
#include "gallery/thumbnail_label.h"
#include "gallery/thumbnail_rules.h"
#include "gallery/thumbnail_tip.h"
#include "media/frame_image.h"
#include "media/time_format.h"

namespace {

// X11 colour values, which differ from the CSS colours of the same names.
constexpr auto kCellColour = "#BEBEBE";          // gray
constexpr auto kSelectedCellColour = "#1E90FF";  // dodgerblue
constexpr auto kAddedCellColour = "#FFA500";     // orange: a frame the user added by hand
constexpr int kCellBorder = 1;
constexpr auto kAddedByHand = "added_by_hand";

// The selected look has a wider border; the inner margin gives back what the border takes, so
// that a cell keeps its size and its neighbours never shift when the highlight moves.
void set_cell_look(QFrame* cell, bool selected) {
    const int border = selected ? kCellBorderSelected : kCellBorder;
    cell->setLineWidth(border);
    // Border and margin add up to 2 either way: 1 + 1 when unselected, 2 + 0 when selected.
    const int inner = kCellBorderSelected - border;
    cell->layout()->setContentsMargins(inner, inner, inner, inner);
    QPalette palette = cell->palette();
    // The selection colour wins over the hand-added one, which comes back on deselection because
    // the mark stays on the cell.
    const bool added = cell->property(kAddedByHand).toBool();
    palette.setColor(QPalette::Window, QColor(selected ? kSelectedCellColour
                                              : added  ? kAddedCellColour
                                                       : kCellColour));
    cell->setPalette(palette);
}

QFrame* make_cell(QWidget* parent, bool added_by_hand) {
    auto* cell = new QFrame(parent);
    cell->setProperty(kAddedByHand, added_by_hand);
    cell->setFrameStyle(QFrame::Box | QFrame::Plain);
    cell->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(cell);
    column->setSpacing(0);
    // Sets margins on the cell's layout, so the layout has to exist by now.
    set_cell_look(cell, false);
    return cell;
}

}  // namespace

void App::_display_thumbnails() {
    auto* grid = static_cast<QGridLayout*>(scrollable_frame->layout());
    const HiddenWhileRebuilt rebuilding(*scrollable_frame);
    for (std::size_t index = 0; index < extracted_frames.size(); ++index) {
        QFrame* cell = make_thumbnail_cell(index);
        const GridPlace grid_cell = grid_place(static_cast<int>(index));
        grid->addWidget(cell, grid_cell.row, grid_cell.column);
        thumbnail_widgets.push_back(cell);
        checked_vars.push_back(cell->findChild<QCheckBox*>());
    }
}

// Makes the cell of the entry at `index` of extracted_frames, with its tick unticked.
QFrame* App::make_thumbnail_cell(std::size_t index) {
    const Still& frame = extracted_frames[index];
    const StillPlace place = place_of(index);
    QFrame* cell = make_cell(scrollable_frame, place.added_by_hand);
    auto* label = new ThumbnailLabel(cell);
    // A screen reader names each thumbnail by its time and frame, as the tooltip gives them.
    QString name = QString("画像 %1").arg(index + 1);
    QString time = name;
    if (place.frame >= 0 && cap) {
        const double seconds = cap->frame_seconds(place.frame);
        label->setToolTip(thumbnail_tip(place.frame, seconds, place.added_by_hand));
        name = frame_time_text(place.frame, seconds);
        time = precise_time_text(seconds);
    }
    cell->setAccessibleName(name);
    label->setAccessibleName(name);
    const qreal density = label->devicePixelRatio();
    // Usually made while the detector had the full-size frame at hand, for this density.
    const cv::Mat small = frame.small_picture(thumbnail_device_size(frame.size(), density));
    label->setPixmap(frame_pixmap(small, thumbnail_size(frame.size()), density));
    cell->layout()->addWidget(label);
    auto* tick = new QCheckBox(cell);
    tick->setAccessibleName("保存する " + time);
    // The gallery is one stop of Tab: the keys it takes select and tick its thumbnails.
    tick->setFocusPolicy(Qt::NoFocus);
    static_cast<QVBoxLayout*>(cell->layout())->addWidget(tick, 0, Qt::AlignHCenter);
    // The cell's place in the gallery changes as entries are added before it.
    connect(label, &ThumbnailLabel::left_pressed, this, [this, cell] {
        frames_canvas->setFocus(Qt::MouseFocusReason);
        const auto found = std::find(thumbnail_widgets.begin(), thumbnail_widgets.end(), cell);
        const auto index = static_cast<int>(found - thumbnail_widgets.begin());
        run_guarded("_on_thumbnail_click", [&] { _on_thumbnail_click(index); });
    });
    return cell;
}

// Makes the cell of the entry just inserted into extracted_frames at `at`; the cells after it
// move on by one place in the grid, and none is made again.
void App::insert_thumbnail(std::size_t at) {
    auto* grid = static_cast<QGridLayout*>(scrollable_frame->layout());
    const HiddenWhileRebuilt rebuilding(*scrollable_frame);
    QFrame* cell = make_thumbnail_cell(at);
    const auto offset = static_cast<std::ptrdiff_t>(at);
    thumbnail_widgets.insert(thumbnail_widgets.begin() + offset, cell);
    checked_vars.insert(checked_vars.begin() + offset, cell->findChild<QCheckBox*>());
    for (std::size_t index = thumbnail_widgets.size(); index-- > at;) {
        QFrame* moved = thumbnail_widgets[index];
        const GridPlace grid_cell = grid_place(static_cast<int>(index));
        if (index != at) grid->removeWidget(moved);
        grid->addWidget(moved, grid_cell.row, grid_cell.column);
    }
    if (selected_thumbnail_index && *selected_thumbnail_index >= static_cast<int>(at)) {
        ++*selected_thumbnail_index;
    }
}

void App::_on_thumbnail_click(int index) {
    if (index < 0 || index >= static_cast<int>(thumbnail_widgets.size())) return;
    if (is_playing) stop_playback();
    if (selected_thumbnail_index) {
        set_cell_look(thumbnail_widgets[static_cast<std::size_t>(*selected_thumbnail_index)],
                      false);
    }
    selected_thumbnail_index = index;
    const auto entry = static_cast<std::size_t>(index);
    QFrame* cell = thumbnail_widgets[entry];
    set_cell_look(cell, true);
    frames_canvas->setAccessibleDescription(cell->accessibleName());
    _display_main_preview(extracted_frames[entry].picture());
    preview_still = GalleryEntry{extracted_frames[entry], place_of(entry), true};
}

void App::toggle_check_all() {
    // One unticked box is enough to tick them all; only when all are ticked does the call clear
    // them.
    const bool any_unticked = std::any_of(checked_vars.begin(), checked_vars.end(),
                                          [](const QCheckBox* tick) { return !tick->isChecked(); });
    for (QCheckBox* tick : checked_vars) tick->setChecked(any_unticked);
}
