#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

QStringList toolkit_texts(const QFileDialog& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons()) {
        texts << button->text();
    }
    return texts;
}

QStringList listed_names(const QFileDialog& dialog) {
    const auto* list = dialog.findChild<QListView*>("listView");
    const QAbstractItemModel* model = list->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        names << model->index(row, 0, list->rootIndex()).data().toString();
    }
    names.sort();
    return names;
}

// Types the text key by key; letters beyond ASCII arrive as an input method commits them.
void type_text(QWidget* field, const QString& text) {
    for (const QChar letter : text) {
        if (letter.unicode() < 128) {
            QTest::keyClick(field, letter.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(letter);
            QCoreApplication::sendEvent(field, &commit);
        }
    }
}

}  // namespace

ModalWatcher::ModalWatcher() {
    connect(&poll, &QTimer::timeout, this, &ModalWatcher::answer_active_modal);
    poll.start(5);
}

void ModalWatcher::answer_active_modal() {
    // Answering a dialog waits for its listing, and the poll must not answer it twice meanwhile.
    if (answering) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
        boxes.append({box->icon(), box->windowTitle(), box->text(), box->detailedText(),
                      box->frameGeometry()});
        // Clicking the button makes the static QMessageBox functions return normally.
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
        if (button) button->click();
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
        answering = true;
        answer_file_dialog(*dialog);
        // Open refused the answer, or the answer never came: the user gives up.
        if (dialog->isVisible()) dialog->reject();
        answering = false;
    }
}

void ModalWatcher::answer_file_dialog(QFileDialog& dialog) {
    ++dialogs_shown;
    dialog_title = dialog.windowTitle();
    dialog_filters = dialog.nameFilters();
    dialog_selected_filter = dialog.selectedNameFilter();
    dialog_start_folder = dialog.directory().absolutePath();
    dialog_texts = toolkit_texts(dialog);
    if (!dialog_folder.isEmpty()) {
        dialog.setDirectory(dialog_folder);
        // The folder is read in the background; the user types once its files are listed.
        QTRY_VERIFY(!listed_names(dialog).isEmpty());
        dialog_listing = listed_names(dialog);
    }
    if (dialog_answer.isEmpty()) {
        dialog.reject();
        return;
    }
    // The user types into the dialog once it has come up; typed into a field without focus, a
    // name would only add to the list's selection.
    auto* file_name = dialog.findChild<QLineEdit*>("fileNameEdit");
    file_name->setFocus();
    QTRY_VERIFY(file_name->hasFocus());
    type_text(file_name, dialog_answer);
    QPushButton* open = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    dialog_open_enabled = open->isEnabled();
    // A disabled button ignores the click, as it ignores the user's.
    open->click();
}

QStringList box_summaries(const QList<ShownBox>& boxes) {
    QStringList summaries;
    for (const ShownBox& box : boxes) summaries << box.title + "|" + box.text;
    return summaries;
}
