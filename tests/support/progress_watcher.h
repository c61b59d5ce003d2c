#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QProgressDialog;

// Watches for the progress dialog that long work shows over the window and records what it
// showed. Once the dialog is up with at least `after_steps` steps done, it does `act` once, as a
// user would at that moment: press the dialog's cancel button, close the window...
class ProgressWatcher : public QObject {
    Q_OBJECT

public:
    using Action = std::function<void(QProgressDialog&)>;
    explicit ProgressWatcher(Action act = {}, int after_steps = 1);

    bool seen = false;
    bool modal = false;
    QString label;
    QString cancel_text;
    int maximum = 0;
    QString count_text;  // what the progress bar read when last looked at
    int steps_when_acted = -1;
    std::chrono::steady_clock::time_point acted_at;

private:
    void look();

    Action act;
    int after_steps;
    QTimer poll;
};

// Clicks the dialog's cancel button.
void press_cancel(QProgressDialog& dialog);

// The progress dialog on the screen now, if any.
QProgressDialog* shown_progress_dialog();
