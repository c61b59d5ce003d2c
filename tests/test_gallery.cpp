/*
 * Drives the real App window through Qt Test and reads the results back from its widgets: grid
 * positions, cell palettes, check boxes, tips and the pixels of the preview. The simpler tests
 * hand solid-coloured stills straight to the app, so no video is needed and a colour alone tells
 * which frame is shown. The later ones generate a short clip with one cut, open it, seek, add
 * frames, run the detection and save. They rely on three lists of the app staying parallel by
 * index: the stills, the cells and the check boxes. Helpers in the anonymous namespace turn that
 * widget state into plain lists that one comparison can check.
 */
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include "app/app.h"
#include "app_driving.h"
#include "fixtures.h"
#include "gallery/thumbnail_label.h"
#include "gallery/thumbnail_rules.h"
#include "gallery/thumbnail_tip.h"
#include "modal_watcher.h"
#include "reference_decode.h"

namespace {

// The two background colours a cell can have in highlighted_cells(): grey for unselected, blue for
// selected.
const QColor kGray("#BEBEBE");
const QColor kDodgerBlue("#1E90FF");

// cv::Mat takes rows before columns, so height goes first here although the parameters read width,
// height. The scalar is in OpenCV's blue, green, red order: {0, 0, 255} is red.
FrameImage solid_frame(int width, int height, const cv::Scalar& bgr) {
    return FrameImage(height, width, CV_8UC3, bgr);
}

// Four frames of different colours, so that each one shown in the preview can be told apart.
std::vector<FrameImage> four_frames() {
    // In order: red landscape, green portrait, blue and smaller than a thumbnail, yellow 4:3.
    // Tests below depend on this order, for example on index 0 being red and index 2 blue.
    return {solid_frame(640, 360, {0, 0, 255}), solid_frame(360, 640, {0, 255, 0}),
            solid_frame(96, 54, {255, 0, 0}), solid_frame(320, 240, {0, 255, 255})};
}

// Fills the gallery without a video or a detection. The events are processed at the end so that
// the pending layout is done; geometry read before that would not be the final one.
void fill_gallery(App& app, std::vector<FrameImage> frames) {
    app.extracted_frames = as_stills(frames);
    app._display_thumbnails();
    QCoreApplication::processEvents();
}

// at() throws for an index past the end, so a gallery that is too short stops the test instead of
// reading outside the vector.
ThumbnailLabel* thumbnail_of(const App& app, int index) {
    return app.thumbnail_widgets.at(static_cast<std::size_t>(index))->findChild<ThumbnailLabel*>();
}

// One pixel is enough because the frames are solid: scaling leaves the centre colour unchanged. An
// empty preview gives an invalid QColor, which equals none of the expected colours.
QColor preview_centre_colour(const App& app) {
    const QImage shown = app.video_preview_label->pixmap().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

// The indexes of the cells that have the selected look; every other cell must look unselected.
QList<int> highlighted_cells(const App& app) {
    // A cell counts only when border and background agree: width 2 with blue is selected, width 1
    // with grey is not. A mix, such as width 2 with grey, adds -1, which no expected list
    // contains, so a half-updated highlight fails the comparison. The orange background of a frame
    // added by hand gives -1 too, so this helper suits galleries without such frames.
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

// The check states in gallery order, so that one comparison covers the ticked entries and the
// unticked ones.
QList<bool> ticks(const App& app) {
    QList<bool> ticked;
    for (const QCheckBox* tick : app.checked_vars) ticked << tick->isChecked();
    return ticked;
}

// Background expected of the cell whose frame was added by hand.
const QColor kOrange("#FFA500");

// Two seconds of testsrc2, then two of it negated: one cut at frame 50, and every frame differs
// from its neighbours by the moving picture and its counter.
[[nodiscard]] bool make_cut_clip(const QString& path) {
    // The clip lasts 4 seconds at 25 fps, which makes frames 0 to 99. The inner quotes keep the
    // comma in gte(n,50) from being read as the end of the filter.
    return make_clip(path, "testsrc2=size=192x108:rate=25,negate=enable='gte(n,50)'", 4);
}

// The index of the reference frame nearest `picture`.
int nearest_frame(const std::vector<cv::Mat>& frames, const cv::Mat& picture) {
    // Stays -1 only when there are no frames to compare with.
    int nearest = -1;
    // Above 255, the largest difference between two 8-bit values, so the first frame compared
    // becomes the nearest so far.
    double least = 256;
    for (int index = 0; index < static_cast<int>(frames.size()); ++index) {
        const double difference = mean_difference(
            frame_to_image(frames[static_cast<std::size_t>(index)]), frame_to_image(picture));
        // Strictly less, so that of two equally near frames the earlier one wins.
        if (difference < least) {
            least = difference;
            nearest = index;
        }
    }
    return nearest;
}

// Reduces the places to their frame numbers, in gallery order, to compare them with a literal
// list.
std::vector<std::int64_t> frame_places(const App& app) {
    std::vector<std::int64_t> frames;
    for (const StillPlace& place : app.extracted_frame_places) frames.push_back(place.frame);
    return frames;
}

}  // namespace

// The thumbnail grid: sizes, places, the selection highlight and the ticks.
class TestGallery : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here. A slot ending in _data is not a
    // test itself: it sets up the rows for the slot of the same name, which then runs once per
    // row.
    void thumbnail_size_follows_the_aspect_data();
    void thumbnail_size_follows_the_aspect();
    void four_frames_fill_a_row_and_start_the_next();
    void cells_look_unselected_and_show_each_frame();
    void clicking_moves_the_highlight_and_shows_the_frame();
    void ticks_and_clicks_are_independent();
    void select_all_ticks_every_entry_then_unticks_them();
    void thumbnail_tip_gives_time_and_frame_data();
    void thumbnail_tip_gives_time_and_frame();
    void the_frame_shown_is_added_and_kept_data();
    void the_frame_shown_is_added_and_kept();
    void adding_a_frame_again_selects_the_first();
    void adding_takes_what_the_preview_shows_data();
    void adding_takes_what_the_preview_shows();
};

// The width is 120 in each row and the height follows from the aspect with its fraction cut off:
// 120 * 360 / 640 is 67.5 and gives 67, while 120 * 640 / 360 is 213.3 and gives 213.
void TestGallery::thumbnail_size_follows_the_aspect_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("landscape 16:9") << QSize(640, 360) << QSize(120, 67);
    QTest::newRow("portrait 9:16") << QSize(360, 640) << QSize(120, 213);
    QTest::newRow("narrow frame is enlarged") << QSize(96, 54) << QSize(120, 67);
    // The exact result is a whole number, so a calculation that came out a hair below 90 and was
    // then cut off would show up here as 89.
    QTest::newRow("4:3 lands exactly on 90") << QSize(640, 480) << QSize(120, 90);
    QTest::newRow("full HD") << QSize(1920, 1080) << QSize(120, 67);
    // 120 * 2 / 4000 is 0.06, which would be cut to a height of 0; the expected 1 keeps the
    // picture from vanishing.
    QTest::newRow("extremely wide keeps one row") << QSize(4000, 2) << QSize(120, 1);
}

void TestGallery::thumbnail_size_follows_the_aspect() {
    QFETCH(QSize, frame);
    QFETCH(QSize, thumbnail);
    const cv::Size size = thumbnail_size({frame.width(), frame.height()});
    QCOMPARE(QSize(size.width, size.height), thumbnail);
}

// Four entries are the fewest that show the wrap: indexes 0 to 2 fill row 0, and index 3 opens row
// 1 at column 0.
void TestGallery::four_frames_fill_a_row_and_start_the_next() {
    App app;
    app.show();
    fill_gallery(app, four_frames());

    QCOMPARE(app.thumbnail_widgets.size(), 4u);
    QCOMPARE(app.checked_vars.size(), 4u);
    auto* grid = static_cast<QGridLayout*>(app.scrollable_frame->layout());
    // Each QPoint holds a row in x and a column in y, the order in which GridPlace is built below.
    const QList<QPoint> expected{{0, 0}, {0, 1}, {0, 2}, {1, 0}};
    for (int index = 0; index < 4; ++index) {
        // If a cell were not in the layout, indexOf() would give -1 and getItemPosition() would
        // leave these values alone, so the starting -1 makes the comparison fail.
        int row = -1, column = -1, row_span = 0, column_span = 0;
        grid->getItemPosition(grid->indexOf(app.thumbnail_widgets[std::size_t(index)]), &row,
                              &column, &row_span, &column_span);
        QCOMPARE(QPoint(row, column), expected[index]);
        // The rule is checked next to the layout, so that grid_place() and the positions really
        // used cannot drift apart.
        QCOMPARE(grid_place(index), (GridPlace{expected[index].x(), expected[index].y()}));
    }

    // 5 pixels free around every cell, and all three columns inside the visible canvas.
    const QRect first = app.thumbnail_widgets[0]->geometry();
    const QRect second = app.thumbnail_widgets[1]->geometry();
    const QRect third = app.thumbnail_widgets[2]->geometry();
    const QRect fourth = app.thumbnail_widgets[3]->geometry();
    QCOMPARE(first.topLeft(), QPoint(5, 5));
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. The gap of 10 is
    // the 5 free pixels of one cell plus the 5 of its neighbour.
    QCOMPARE(second.left() - first.right() - 1, 10);
    QCOMPARE(fourth.left(), first.left());
    // Only a lower bound, because the row is as high as its tallest cell: the portrait thumbnail
    // in column 1 is 213 pixels high, the one in column 0 only 67.
    QVERIFY(fourth.top() > first.bottom() + 10 - 1);
    QVERIFY(third.right() < app.frames_canvas->viewport()->width());
}

void TestGallery::cells_look_unselected_and_show_each_frame() {
    App app;
    app.show();
    const std::vector<FrameImage> frames = four_frames();
    fill_gallery(app, frames);

    // An empty list says more than that nothing is selected: it also means that each cell has the
    // complete unselected look.
    QCOMPARE(highlighted_cells(app), QList<int>{});
    QCOMPARE(ticks(app), QList<bool>({false, false, false, false}));
    for (int index = 0; index < 4; ++index) {
        const QFrame* cell = app.thumbnail_widgets[std::size_t(index)];
        QCOMPARE(cell->frameShape(), QFrame::Box);
        QCOMPARE(cell->frameShadow(), QFrame::Plain);
        QVERIFY(app.checked_vars[std::size_t(index)]->text().isEmpty());
        // Ties the two lists together: the check box at an index must sit in the cell at the same
        // index, or a tick would stand for another frame.
        QCOMPARE(app.checked_vars[std::size_t(index)]->parentWidget(), cell);

        const FrameImage& frame = frames[std::size_t(index)];
        // QImage comparison takes the pixel format into account, so the pixmap's image is first
        // brought to RGB888.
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
    // Measured while no cell is selected, for the comparison after the highlight has moved.
    const QSize cell_size = app.thumbnail_widgets[0]->size();

    // Index 0 is the red frame and index 2 the blue one, so the preview's colour proves which
    // still was drawn, independently of the stored index.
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
    // Cell 2 now has the thick border and cell 0 has gone back to the thin one; both must measure
    // what cell 0 did before any click.
    QCOMPARE(app.thumbnail_widgets[2]->size(), cell_size);
    QCOMPARE(app.thumbnail_widgets[0]->size(), cell_size);

    // Clicking the highlighted cell again keeps it and shows its frame again.
    app.video_preview_label->clear();
    // The preview was emptied just before, so blue can only come from this click. Without that, a
    // click ignored on an already selected cell would go unnoticed.
    QTest::mouseClick(thumbnail_of(app, 2), Qt::LeftButton);
    QCOMPARE(highlighted_cells(app), QList<int>{2});
    QCOMPARE(preview_centre_colour(app), QColor(Qt::blue));

    // Only the left button selects.
    QTest::mouseClick(thumbnail_of(app, 1), Qt::RightButton);
    // Cell 1 is green, so a right click that selected would change both the list and the colour.
    QCOMPARE(highlighted_cells(app), QList<int>{2});
    QCOMPARE(preview_centre_colour(app), QColor(Qt::blue));
}

void TestGallery::ticks_and_clicks_are_independent() {
    App app;
    app.show();
    fill_gallery(app, four_frames());

    // Clicks the check box inside cell 1; the cell around it must not take this as a selection.
    QTest::mouseClick(app.checked_vars[1], Qt::LeftButton);
    QCOMPARE(ticks(app), QList<bool>({false, true, false, false}));
    QCOMPARE(app.selected_thumbnail_index, std::nullopt);
    QCOMPARE(highlighted_cells(app), QList<int>{});

    // The highlight goes to cell 3 and then to cell 1, the ticked one, so ticks are shown to
    // survive clicks on an unticked and on a ticked entry.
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
    // Starts with a mixed state, since only that separates ticking all from inverting each:
    // inverting would give false, true, false, true after the first click.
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

// The frame and the time are independent inputs, so a row need not match any real frame rate. The
// values are cast to qint64 because Qt Test requires each value to have exactly its column's type.
void TestGallery::thumbnail_tip_gives_time_and_frame_data() {
    QTest::addColumn<qint64>("frame");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("by_hand");
    QTest::addColumn<QString>("tip");
    QTest::newRow("start") << qint64(0) << 0.0 << false << "00:00.000 ・ フレーム 0";
    // 12.4796 seconds rounds to 12.480; cutting off would show 12.479.
    QTest::newRow("milliseconds rounded")
        << qint64(312) << 12.4796 << false << "00:12.480 ・ フレーム 312";
    // 3725.04 seconds is 1 hour, 2 minutes and 5.04 seconds. The hour appears only when there is
    // one, and without a leading zero.
    QTest::newRow("past an hour") << qint64(90001) << 3725.04 << false
                                  << "1:02:05.040 ・ フレーム 90001";
    // Being added by hand puts a second line under the same text and leaves the first line as it
    // is.
    QTest::newRow("added by hand")
        << qint64(75) << 3.0 << true << "00:03.000 ・ フレーム 75\n手動で追加したフレーム";
}

void TestGallery::thumbnail_tip_gives_time_and_frame() {
    QFETCH(qint64, frame);
    QFETCH(double, seconds);
    QFETCH(bool, by_hand);
    QFETCH(QString, tip);
    QCOMPARE(thumbnail_tip(frame, seconds, by_hand), tip);
}

// Three ways to reach a frame before adding it. The -1 for playing is replaced during the test,
// because where playback stops depends on timing.
void TestGallery::the_frame_shown_is_added_and_kept_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("frame");
    QTest::newRow("sought") << "seek" << 37;
    QTest::newRow("stepped") << "step" << 63;
    QTest::newRow("paused mid-play") << "play" << -1;
}

// The frame on screen joins the gallery at full size, ticked, selected and marked as added by
// hand; a detection afterwards keeps it in its place with its tick, and saving writes exactly
// that frame.
void TestGallery::the_frame_shown_is_added_and_kept() {
    QFETCH(QString, how);
    QFETCH(int, frame);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("cut.mp4");
    QVERIFY(make_cut_clip(path));
    // Two decodings with different jobs: the pixels of as_read must match exactly, while reference
    // is searched for the nearest picture, which confirms the frame number by a second route.
    const std::vector<cv::Mat> reference = ffmpeg_frames(path);
    const std::vector<cv::Mat> as_read = read_all_frames(path);
    QCOMPARE(reference.size(), std::size_t(100));

    App app;
    // Saving writes to "output" below this folder, so the file lands in the temporary directory,
    // where the end of the test looks for it.
    app.base_dir = folder.path().toStdString();
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    ModalWatcher watcher;
    QVERIFY(!app.add_frame_btn->isEnabled());
    app.select_video_from_path(fs_path(path));
    QVERIFY(app.add_frame_btn->isEnabled());
    if (how == "seek") {
        app.seek_bar->setValue(frame);
        app.on_seek_release();
    } else if (how == "step") {
        // Forward 4 from 60 and back 1 lands on 63, so steps in both directions count.
        app.seek_bar->setValue(60);
        app.on_seek_release();
        for (int step = 0; step < 4; ++step) app.step_frame(1);
        app.step_frame(-1);
    } else {
        app.toggle_play();
        // Waits while events run, until playback has moved past frame 20; only then is there a
        // frame in mid-play to pause on.
        QTRY_VERIFY(app.seek_bar->value() > 20);
        app.toggle_play();
        // Takes whatever frame playback stopped at; the rest of the test works with that number.
        frame = app.seek_bar->value();
    }
    QCOMPARE(app.seek_bar->value(), frame);

    QTest::mouseClick(app.add_frame_btn, Qt::LeftButton);
    QVERIFY(!app.is_playing);
    // Nothing has been detected yet, so the added frame is the only entry, at index 0.
    QCOMPARE(frame_places(app), std::vector<std::int64_t>{frame});
    QCOMPARE(ticks(app), QList<bool>{true});
    QCOMPARE(app.selected_thumbnail_index, std::optional<int>(0));
    QVERIFY(app.save_frame_btn->isEnabled());
    QVERIFY(same_pixels(app.extracted_frames[0].picture(), as_read[std::size_t(frame)]));
    QCOMPARE(nearest_frame(reference, app.extracted_frames[0].picture()), frame);

    app.detect_scenes();
    // The cut gives stills at 0 and 50, and the added frame takes its place by number: 37 makes 0,
    // 37, 50 and sits at index 1, 63 makes 0, 50, 63 and sits at index 2.
    const auto added_at = frame < 50 ? 1 : 2;
    const std::vector<std::int64_t> places{0, frame < 50 ? frame : 50, frame < 50 ? 50 : frame};
    QCOMPARE(frame_places(app), places);
    // Only the added frame is ticked; the stills that the detection found start without a tick.
    QCOMPARE(ticks(app), (QList<bool>{false, added_at == 1, added_at == 2}));
    const QFrame* cell = app.thumbnail_widgets[std::size_t(added_at)];
    QCOMPARE(cell->palette().color(QPalette::Window), kOrange);
    QCOMPARE(app.thumbnail_widgets[0]->palette().color(QPalette::Window), kGray);
    QVERIFY(cell->findChild<ThumbnailLabel*>()->toolTip().endsWith(
        QString("フレーム %1\n手動で追加したフレーム").arg(frame)));

    app.save_checked_frames();
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].title, QString("成功"));
    const QDir output(folder.filePath("output"));
    const QStringList saved = output.entryList(QDir::Files);
    // One file for three entries: only the ticked one is written.
    QCOMPARE(saved.size(), 1);
    const cv::Mat written = cv::imread(output.filePath(saved[0]).toStdString());
    // Exact equality after reading the file back, so saving must not lose any detail to
    // compression.
    QVERIFY(same_pixels(written, as_read[std::size_t(frame)]));
    QCOMPARE(nearest_frame(reference, written), frame);
}

void TestGallery::adding_a_frame_again_selects_the_first() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("cut.mp4");
    QVERIFY(make_cut_clip(path));
    App app;
    app.show();
    ModalWatcher watcher;
    app.select_video_from_path(path.toStdString());
    // The later frame is added first, so the expected 10, 70 shows that the order follows the
    // frame number and not the order of adding.
    for (const int frame : {70, 10}) {
        app.seek_bar->setValue(frame);
        app.on_seek_release();
        app.add_frame_btn->click();
    }
    QCOMPARE(frame_places(app), (std::vector<std::int64_t>{10, 70}));
    QCOMPARE(app.selected_thumbnail_index, std::optional<int>(0));

    app.seek_bar->setValue(70);
    app.on_seek_release();
    // The tick is taken off before the second add, to show that adding an existing frame selects
    // it but does not tick it again.
    app.checked_vars[1]->setChecked(false);
    app.add_frame_btn->click();
    QCOMPARE(frame_places(app), (std::vector<std::int64_t>{10, 70}));
    QCOMPARE(app.selected_thumbnail_index, std::optional<int>(1));
    QCOMPARE(ticks(app), (QList<bool>{true, false}));
    // A repeated add is not an error: no message box may have come up.
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
}

// After a thumbnail click the preview shows that still: adding it selects it and adds nothing,
// whatever frame the player was on. A step afterwards shows the player's frame, which is added.
void TestGallery::adding_takes_what_the_preview_shows_data() {
    QTest::addColumn<int>("clicked");
    QTest::addColumn<bool>("then_step");
    QTest::addColumn<std::vector<std::int64_t>>("places");
    QTest::addColumn<int>("selected");
    QTest::newRow("first still clicked") << 0 << false << std::vector<std::int64_t>{0, 50} << 0;
    QTest::newRow("second still clicked") << 1 << false << std::vector<std::int64_t>{0, 50} << 1;
    // The player stands at 70, so one step shows 71, which is new and goes in at index 2 behind 0
    // and 50.
    QTest::newRow("clicked, then a step") << 0 << true << std::vector<std::int64_t>{0, 50, 71} << 2;
}

void TestGallery::adding_takes_what_the_preview_shows() {
    QFETCH(int, clicked);
    QFETCH(bool, then_step);
    QFETCH(std::vector<std::int64_t>, places);
    QFETCH(int, selected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("cut.mp4");
    QVERIFY(make_cut_clip(path));
    App app;
    app.base_dir = folder.path().toStdString();
    app.show();
    ModalWatcher watcher;
    app.select_video_from_path(path.toStdString());
    app.detect_scenes();
    QCOMPARE(frame_places(app), (std::vector<std::int64_t>{0, 50}));
    // Puts the player on a frame that is no still. If adding took the player's frame instead of
    // the one shown, 70 would turn up in the list.
    app.seek_bar->setValue(70);
    app.on_seek_release();

    QTest::mouseClick(app.thumbnail_widgets[std::size_t(clicked)]->findChild<ThumbnailLabel*>(),
                      Qt::LeftButton);
    if (then_step) app.step_frame(1);
    app.add_frame_btn->click();

    QCOMPARE(frame_places(app), places);
    QCOMPARE(app.selected_thumbnail_index, std::optional<int>(selected));
    // Selecting a still that is already there ticks nothing; only the newly added frame comes with
    // a tick.
    QCOMPARE(ticks(app).count(true), then_step ? 1 : 0);
    QCOMPARE(box_summaries(watcher.boxes), QStringList{});
}

QTEST_MAIN(TestGallery)
#include "test_gallery.moc"
