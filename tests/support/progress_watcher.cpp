/*
 * Observes a progress dialog from a timer, so it only works while the code under test lets the
 * event loop run. The first sight of the dialog fixes its texts and maximum, whereas the count is
 * read again at each look. The action runs at most once.
 */
#include "progress_watcher.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace {

QPushButton* cancel_button(QProgressDialog& dialog) {
    return dialog.findChild<QPushButton*>();
}

}  // namespace

ProgressWatcher::ProgressWatcher(Action act, int after_steps)
    : act(std::move(act)), after_steps(after_steps) {
    connect(&poll, &QTimer::timeout, this, &ProgressWatcher::look);
    poll.start(5);
}

void ProgressWatcher::look() {
    QProgressDialog* dialog = shown_progress_dialog();
    if (!dialog) return;
    if (!seen) {
        seen = true;
        modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
        label = dialog->labelText();
        if (QPushButton* button = cancel_button(*dialog)) cancel_text = button->text();
        maximum = dialog->maximum();
    }
    if (auto* bar = dialog->findChild<QProgressBar*>()) count_text = bar->text();
    // steps_when_acted also serves as the mark that the action was done: it stays at -1 until
    // then.
    if (act && steps_when_acted < 0 && dialog->value() >= after_steps) {
        // Both are recorded before the action, which may close the dialog or take a while, so they
        // describe the moment of the request.
        steps_when_acted = dialog->value();
        acted_at = std::chrono::steady_clock::now();
        act(*dialog);
    }
}

void press_cancel(QProgressDialog& dialog) {
    QTest::mouseClick(cancel_button(dialog), Qt::LeftButton);
}

QProgressDialog* shown_progress_dialog() {
    // Hidden dialogs are passed over, since a dialog object can exist without being on the screen.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}
