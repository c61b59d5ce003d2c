#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

// Thrown by long work that stops because its user asked it to.
struct TaskCancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// What a long task running on a worker thread shares with the window that shows it: how far it
// has got, and whether the user asked it to stop. Every member may be used from either thread.
class TaskProgress {
public:
    explicit TaskProgress(std::int64_t total = 0) : total_steps(total) {}

    // Steps done out of the total; 0 when the total is not known.
    std::int64_t total() const { return total_steps; }
    std::int64_t done() const { return std::min(done_steps.load(), total_steps); }
    void advance(std::int64_t steps = 1) { done_steps += steps; }

    void cancel() { cancel_asked = true; }
    bool cancelled() const { return cancel_asked; }
    void throw_if_cancelled() const {
        if (cancelled()) throw TaskCancelled();
    }

private:
    const std::int64_t total_steps;
    std::atomic<std::int64_t> done_steps{0};
    std::atomic<bool> cancel_asked{false};
};
