#pragma once

#include <QString>

#include <functional>

#include "work/task_progress.h"

class QWidget;

enum class TaskEnd { finished, cancelled };

// Runs `work` on a worker thread while the calling (GUI) thread goes on handling events, so the
// window keeps redrawing. When the work lasts more than half a second a modal progress dialog
// over `window` shows `label`, the steps done out of `progress`'s total and a "キャンセル" button;
// user input waits until then, and behind the dialog afterwards. Returns once the work has
// ended: `cancelled` when it stopped because `progress` was cancelled (by the button or by
// anyone else), after rethrowing any other failure of the work.
TaskEnd run_long_task(QWidget* window, const QString& label, TaskProgress& progress,
                      const std::function<void()>& work);
