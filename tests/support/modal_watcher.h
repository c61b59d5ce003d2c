#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Watches for the modal message boxes and file dialogs a handler opens, records what they show
// and answers them, so that a test can drive handlers that wait on a modal window.
// Message boxes are answered with their default button; a file dialog with `dialog_answer`
// (a file path), or cancelled when it is empty.
class ModalWatcher : public QObject {
    Q_OBJECT

public:
    ModalWatcher();

    QList<ShownBox> boxes;
    QString dialog_answer;
    QString dialog_title;
    QStringList dialog_filters;
    int dialogs_shown = 0;

private:
    void answer_active_modal();
    QTimer poll;
};

// "title|text" of each box, for compact comparisons in tests.
QStringList box_summaries(const QList<ShownBox>& boxes);
