#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class QFileDialog;

struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QString details;
    QRect frame;  // where the box stood on the screen, its frame included
};

// Watches for the modal message boxes and file dialogs a handler opens, records what they show
// and answers them, so that a test can drive handlers that wait on a modal window.
// Message boxes are answered with their default button. A file dialog is answered as a user
// does: in `dialog_folder`, when given, once the dialog lists it, `dialog_answer` is typed into
// the file-name field and Open is pressed; the dialog is cancelled when the answer is empty or
// when Open leaves it open.
class ModalWatcher : public QObject {
    Q_OBJECT

public:
    ModalWatcher();

    QList<ShownBox> boxes;
    QString dialog_folder;
    QString dialog_answer;

    int dialogs_shown = 0;
    QString dialog_title;
    QStringList dialog_filters;
    QString dialog_selected_filter;
    // The folder the dialog showed when it came up.
    QString dialog_start_folder;
    // The texts of the dialog's labels and buttons, which come from the toolkit.
    QStringList dialog_texts;
    // What the dialog listed in `dialog_folder` when the answer was typed, sorted.
    QStringList dialog_listing;
    // Whether Open could be pressed once the answer was typed.
    bool dialog_open_enabled = false;

private:
    void answer_active_modal();
    void answer_file_dialog(QFileDialog& dialog);
    QTimer poll;
    bool answering = false;
};

// "title|text" of each box, for compact comparisons in tests.
QStringList box_summaries(const QList<ShownBox>& boxes);
