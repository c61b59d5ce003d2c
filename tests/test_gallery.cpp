#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "app/app.h"
#include "app_driving.h"
#include "gallery/thumbnail_label.h"
#include "gallery/thumbnail_rules.h"

namespace {

const QColor kGray("#BEBEBE");
const QColor kDodgerBlue("#1E90FF");

FrameImage solid_frame(int width, int height, const cv::Scalar& bgr) {
    return FrameImage(height, width, CV_8UC3, bgr);
}

// Four frames of different colours, so that each one shown in the preview can be told apart.
std::vector<FrameImage> four_frames() {
    return {solid_frame(640, 360, {0, 0, 255}), solid_frame(360, 640, {0, 255, 0}),
            solid_frame(96, 54, {255, 0, 0}), solid_frame(320, 240, {0, 255, 255})};
}

void fill_gallery(App& app, std::vector<FrameImage> frames) {
    app.extracted_frames = as_stills(frames);
    app._display_thumbnails();
    QCoreApplication::processEvents();
}

ThumbnailLabel* thumbnail_of(const App& app, int index) {
    return app.thumbnail_widgets.at(static_cast<std::size_t>(index))->findChild<ThumbnailLabel*>();
}

QColor preview_centre_colour(const App& app) {
    const QImage shown = app.video_preview_label->pixmap().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// The indexes of the cells that have the selected look; every other cell must look unselected.
QList<int> highlighted_cells(const App& app) {
    QList<int> highlighted;
    for (int index = 0; index < static_cast<int>(app.thumbnail_widgets.size()); ++index) {
        const QFrame* cell = app.thumbnail_widgets[static_cast<std::size_t>(index)];
        const QColor background = cell->palette().color(QPalette::Window);
        if (cell->lineWidth() == 2 && background == kDodgerBlue) {
            highlighted << index;
        } else if (cell->lineWidth() != 1 || background != kGray) {
            qWarning("cell %d has neither look", index);
            highlighted << -1;
        }
    }
    return highlighted;
}

QList<bool> ticks(const App& app) {
    QList<bool> ticked;
    for (const QCheckBox* tick : app.checked_vars) ticked << tick->isChecked();
    return ticked;
}

}  // namespace

// The thumbnail grid: sizes, places, the selection highlight and the ticks.
class TestGallery : public QObject {
    Q_OBJECT

private slots:
    void thumbnail_size_follows_the_aspect_data();
    void thumbnail_size_follows_the_aspect();
    void four_frames_fill_a_row_and_start_the_next();
    void cells_look_unselected_and_show_each_frame();
    void clicking_moves_the_highlight_and_shows_the_frame();
    void ticks_and_clicks_are_independent();
    void select_all_ticks_every_entry_then_unticks_them();
};

void TestGallery::thumbnail_size_follows_the_aspect_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("landscape 16:9") << QSize(640, 360) << QSize(120, 67);
    QTest::newRow("portrait 9:16") << QSize(360, 640) << QSize(120, 213);
    QTest::newRow("narrow frame is enlarged") << QSize(96, 54) << QSize(120, 67);
    QTest::newRow("4:3 lands exactly on 90") << QSize(640, 480) << QSize(120, 90);
    QTest::newRow("full HD") << QSize(1920, 1080) << QSize(120, 67);
    QTest::newRow("extremely wide keeps one row") << QSize(4000, 2) << QSize(120, 1);
}

void TestGallery::thumbnail_size_follows_the_aspect() {
    QFETCH(QSize, frame);
    QFETCH(QSize, thumbnail);
    const cv::Size size = thumbnail_size({frame.width(), frame.height()});
    QCOMPARE(QSize(size.width, size.height), thumbnail);
}

void TestGallery::four_frames_fill_a_row_and_start_the_next() {
    App app;
    app.show();
    fill_gallery(app, four_frames());

    QCOMPARE(app.thumbnail_widgets.size(), 4u);
    QCOMPARE(app.checked_vars.size(), 4u);
    auto* grid = static_cast<QGridLayout*>(app.scrollable_frame->layout());
    const QList<QPoint> expected{{0, 0}, {0, 1}, {0, 2}, {1, 0}};
    for (int index = 0; index < 4; ++index) {
        int row = -1, column = -1, row_span = 0, column_span = 0;
        grid->getItemPosition(grid->indexOf(app.thumbnail_widgets[std::size_t(index)]), &row,
                              &column, &row_span, &column_span);
        QCOMPARE(QPoint(row, column), expected[index]);
        QCOMPARE(grid_place(index), (GridPlace{expected[index].x(), expected[index].y()}));
    }

    // 5 pixels free around every cell, and all three columns inside the visible canvas.
    const QRect first = app.thumbnail_widgets[0]->geometry();
    const QRect second = app.thumbnail_widgets[1]->geometry();
    const QRect third = app.thumbnail_widgets[2]->geometry();
    const QRect fourth = app.thumbnail_widgets[3]->geometry();
    QCOMPARE(first.topLeft(), QPoint(5, 5));
    QCOMPARE(second.left() - first.right() - 1, 10);
    QCOMPARE(fourth.left(), first.left());
    QVERIFY(fourth.top() > first.bottom() + 10 - 1);
    QVERIFY(third.right() < app.frames_canvas->viewport()->width());
}

void TestGallery::cells_look_unselected_and_show_each_frame() {
    App app;
    app.show();
    const std::vector<FrameImage> frames = four_frames();
    fill_gallery(app, frames);

    QCOMPARE(highlighted_cells(app), QList<int>{});
    QCOMPARE(ticks(app), QList<bool>({false, false, false, false}));
    for (int index = 0; index < 4; ++index) {
        const QFrame* cell = app.thumbnail_widgets[std::size_t(index)];
        QCOMPARE(cell->frameShape(), QFrame::Box);
        QCOMPARE(cell->frameShadow(), QFrame::Plain);
        QVERIFY(app.checked_vars[std::size_t(index)]->text().isEmpty());
        QCOMPARE(app.checked_vars[std::size_t(index)]->parentWidget(), cell);

        const FrameImage& frame = frames[std::size_t(index)];
        const QImage shown =
            thumbnail_of(app, index)->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
        QCOMPARE(shown, scaled_frame_image(frame, thumbnail_size(frame.size())));
        // The thumbnail sits above its tick box.
        QVERIFY(thumbnail_of(app, index)->geometry().bottom() <
                app.checked_vars[std::size_t(index)]->geometry().top());
    }
}

void TestGallery::clicking_moves_the_highlight_and_shows_the_frame() {
    App app;
    app.show();
    fill_gallery(app, four_frames());
    const QSize cell_size = app.thumbnail_widgets[0]->size();

    QTest::mouseClick(thumbnail_of(app, 0), Qt::LeftButton);
    QCOMPARE(app.selected_thumbnail_index, std::optional<int>(0));
    QCOMPARE(highlighted_cells(app), QList<int>{0});
    QCOMPARE(preview_centre_colour(app), QColor(Qt::red));

    QTest::mouseClick(thumbnail_of(app, 2), Qt::LeftButton);
    QCOMPARE(app.selected_thumbnail_index, std::optional<int>(2));
    QCOMPARE(highlighted_cells(app), QList<int>{2});
    QCOMPARE(preview_centre_colour(app), QColor(Qt::blue));

    // The highlight changes the border, not the cell's size: nothing in the grid moves.
    QCoreApplication::processEvents();
    QCOMPARE(app.thumbnail_widgets[2]->size(), cell_size);
    QCOMPARE(app.thumbnail_widgets[0]->size(), cell_size);

    // Clicking the highlighted cell again keeps it and shows its frame again.
    app.video_preview_label->clear();
    QTest::mouseClick(thumbnail_of(app, 2), Qt::LeftButton);
    QCOMPARE(highlighted_cells(app), QList<int>{2});
    QCOMPARE(preview_centre_colour(app), QColor(Qt::blue));

    // Only the left button selects.
    QTest::mouseClick(thumbnail_of(app, 1), Qt::RightButton);
    QCOMPARE(highlighted_cells(app), QList<int>{2});
    QCOMPARE(preview_centre_colour(app), QColor(Qt::blue));
}

void TestGallery::ticks_and_clicks_are_independent() {
    App app;
    app.show();
    fill_gallery(app, four_frames());

    QTest::mouseClick(app.checked_vars[1], Qt::LeftButton);
    QCOMPARE(ticks(app), QList<bool>({false, true, false, false}));
    QCOMPARE(app.selected_thumbnail_index, std::nullopt);
    QCOMPARE(highlighted_cells(app), QList<int>{});

    QTest::mouseClick(thumbnail_of(app, 3), Qt::LeftButton);
    QTest::mouseClick(thumbnail_of(app, 1), Qt::LeftButton);
    QCOMPARE(ticks(app), QList<bool>({false, true, false, false}));
    QCOMPARE(highlighted_cells(app), QList<int>{1});
}

void TestGallery::select_all_ticks_every_entry_then_unticks_them() {
    App app;
    app.show();
    fill_gallery(app, four_frames());
    // As after a detection that kept frames.
    app.check_all_btn->setEnabled(true);
    app.checked_vars[0]->setChecked(true);
    app.checked_vars[2]->setChecked(true);

    QTest::mouseClick(app.check_all_btn, Qt::LeftButton);
    QCOMPARE(ticks(app), QList<bool>({true, true, true, true}));
    QTest::mouseClick(app.check_all_btn, Qt::LeftButton);
    QCOMPARE(ticks(app), QList<bool>({false, false, false, false}));
    QTest::mouseClick(app.check_all_btn, Qt::LeftButton);
    QCOMPARE(ticks(app), QList<bool>({true, true, true, true}));
    // Select-all leaves the highlight alone.
    QCOMPARE(app.selected_thumbnail_index, std::nullopt);
}

QTEST_MAIN(TestGallery)
#include "test_gallery.moc"
