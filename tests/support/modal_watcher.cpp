#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

ModalWatcher::ModalWatcher() {
    connect(&poll, &QTimer::timeout, this, &ModalWatcher::answer_active_modal);
    poll.start(5);
}

void ModalWatcher::answer_active_modal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
        boxes.append({box->icon(), box->windowTitle(), box->text()});
        // Clicking the button makes the static QMessageBox functions return normally.
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
        if (button) button->click();
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog->isVisible()) {
        ++dialogs_shown;
        dialog_title = dialog->windowTitle();
        dialog_filters = dialog->nameFilters();
        if (dialog_answer.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(dialog_answer);
            // QFileDialog::accept() is protected; the Open button's slot is the user's path.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    }
}

QStringList box_summaries(const QList<ShownBox>& boxes) {
    QStringList summaries;
    for (const ShownBox& box : boxes) summaries << box.title + "|" + box.text;
    return summaries;
}
