#pragma once

// Hands items, in order, from one thread to a thread of its own that works on each in turn: one
// stage of the detection's pipeline. The queue between them is short, since its items hold decoded
// pictures; a failure on the worker reaches the caller at its next push or at finish.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class Item>
class WorkQueue {
public:
    WorkQueue(std::size_t most_queued, std::function<void(Item&)> work)
        : most_queued(most_queued), work(std::move(work)), worker([this] { work_through(); }) {}

    // Gives up what is still queued and ends the thread: as when the caller failed.
    ~WorkQueue() { close(true); }

    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Queues `item`, waiting while the queue is full. Throws what the work threw.
    void push(Item item) {
        std::unique_lock lock(mutex);
        left.wait(lock, [this] { return queued.size() < most_queued || failure; });
        if (failure) std::rethrow_exception(failure);
        queued.push_back(std::move(item));
        // Only a thread that found the queue empty waits for an item.
        if (queued.size() == 1) arrived.notify_one();
    }

    // Waits until every queued item is worked through and ends the thread. Throws what the work
    // threw.
    void finish() {
        close(false);
        if (failure) std::rethrow_exception(failure);
    }

private:
    // Lets the thread end once the queue is empty, emptying it first when `give_up`, and waits.
    void close(bool give_up) {
        {
            const std::lock_guard lock(mutex);
            closing = true;
            if (give_up) queued.clear();
        }
        arrived.notify_one();
        if (worker.joinable()) worker.join();
    }

    void work_through() {
        for (;;) {
            Item next;
            {
                std::unique_lock lock(mutex);
                arrived.wait(lock, [this] { return !queued.empty() || closing; });
                if (queued.empty()) return;
                next = std::move(queued.front());
                queued.pop_front();
                // Only a caller that found the queue full waits for room.
                if (queued.size() + 1 == most_queued) left.notify_one();
            }
            try {
                work(next);
            } catch (...) {
                const std::lock_guard lock(mutex);
                failure = std::current_exception();
                queued.clear();
                left.notify_one();
                return;
            }
        }
    }

    const std::size_t most_queued;
    const std::function<void(Item&)> work;
    std::mutex mutex;                 // guards queued, closing and failure
    std::condition_variable arrived;  // an item is queued, or the queue closes
    std::condition_variable left;     // the queue has room, or the work failed
    std::deque<Item> queued;
    bool closing = false;
    std::exception_ptr failure;
    std::thread worker;  // last, so that it starts once the members it uses exist
};
