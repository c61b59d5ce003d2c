#include "app/long_task.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <climits>
#include <exception>
#include <thread>

namespace {

constexpr int kShowAfterMs = 500;
constexpr int kRefreshMs = 50;

int dialog_steps(std::int64_t steps) {
    return static_cast<int>(std::min<std::int64_t>(steps, INT_MAX));
}

// Cancelling asks the work to stop, and the dialog stays until it has: nothing the work still
// uses comes within the user's reach before then. Esc and the dialog's close button cancel too.
class TaskDialog : public QProgressDialog {
public:
    TaskDialog(QWidget* window, const QString& label, TaskProgress& progress)
        : QProgressDialog(label, "キャンセル", 0, 0, window), progress(progress) {
        setWindowTitle(window->windowTitle());
        setWindowModality(Qt::WindowModal);
        setAutoReset(false);
        setAutoClose(false);
        setMinimumDuration(kShowAfterMs);
        // Frames or files done out of the total, rather than a percentage.
        auto* bar = new QProgressBar(this);
        bar->setFormat("%v / %m");
        setBar(bar);
        setRange(0, dialog_steps(progress.total()));
        disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
        connect(this, &QProgressDialog::canceled, this, &TaskDialog::ask_to_stop);
    }

    void reject() override { ask_to_stop(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        ask_to_stop();
    }

private:
    void ask_to_stop() {
        if (progress.cancelled()) return;
        progress.cancel();
        setLabelText("キャンセルしています…");
        if (auto* button = findChild<QPushButton*>()) button->setEnabled(false);
    }

    TaskProgress& progress;
};

// Whether the failure is a cancellation, itself or nested inside the steps it went through.
bool is_cancellation(std::exception_ptr failure) {
    while (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TaskCancelled&) {
            return true;
        } catch (const std::nested_exception& nested) {
            failure = nested.nested_ptr();
        } catch (...) {
            return false;
        }
    }
    return false;
}

}  // namespace

TaskEnd run_long_task(QWidget* window, const QString& label, TaskProgress& progress,
                      const std::function<void()>& work) {
    // Posted to from the worker as it ends, so that the wait below wakes at once. It outlives
    // the worker, which is joined before it goes.
    QObject waker;
    std::atomic<bool> ended{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
        QMetaObject::invokeMethod(
            &waker, [] {}, Qt::QueuedConnection);
    });
    {
        TaskDialog dialog(window, label, progress);
        QTimer refresh;
        refresh.callOnTimeout([&] { dialog.setValue(dialog_steps(progress.done())); });
        refresh.start(kRefreshMs);
        while (!ended) {
            // Until the dialog is up, input waits; once it is, the dialog takes it and keeps it
            // from the window.
            const auto input =
                dialog.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
            QCoreApplication::processEvents(input | QEventLoop::WaitForMoreEvents);
        }
    }
    worker.join();
    if (!failure) return TaskEnd::finished;
    if (is_cancellation(failure)) return TaskEnd::cancelled;
    std::rethrow_exception(failure);
}
