#include "engine/ordered_work.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

// The jobs started and not yet handed back, in their order, and the threads that run them.
class Window {
  public:
    Window(size_t workers, const std::function<void(size_t)>& job) : job_(job) {
        for (size_t i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~Window() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        runnable_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    size_t size() {
        const std::lock_guard lock(mutex_);
        return slots_.size();
    }

    void start(size_t index, std::optional<std::string> key) {
        {
            const std::lock_guard lock(mutex_);
            slots_.push_back(Slot{index, std::move(key), false, nullptr});
            waiting_.push_back(index);
        }
        runnable_.notify_one();
    }

    // Waits for the oldest job to end and takes it out; returns its index, or nullopt when
    // none is started. Rethrows what the job threw.
    std::optional<size_t> takeOldest() {
        std::unique_lock lock(mutex_);
        if (slots_.empty())
            return std::nullopt;
        oldestEnded_.wait(lock, [&] { return slots_.front().ended; });
        const Slot oldest = std::move(slots_.front());
        slots_.pop_front();
        lock.unlock();
        if (oldest.error)
            std::rethrow_exception(oldest.error);
        return oldest.index;
    }

  private:
    struct Slot {
        size_t index;
        std::optional<std::string> key;
        bool ended = false;
        std::exception_ptr error;
    };

    Slot& slot(size_t index) { return slots_[index - slots_.front().index]; }

    // Whether an earlier job with the same key is still running or waiting to.
    bool keyBusy(size_t index) {
        const Slot& mine = slot(index);
        if (!mine.key)
            return false;
        for (const Slot& s : slots_) {
            if (s.index == index)
                return false;
            if (!s.ended && s.key == mine.key)
                return true;
        }
        return false;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            runnable_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
            if (waiting_.empty())
                return;
            const size_t index = waiting_.front();
            waiting_.pop_front();
            keyFreed_.wait(lock, [&] { return !keyBusy(index); });
            lock.unlock();
            std::exception_ptr error;
            try {
                job_(index);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            Slot& mine = slot(index);
            mine.ended = true;
            mine.error = error;
            // Each wakes only whoever may now go on: a wake for every event would cost each
            // file a round of futex calls in every thread.
            if (index == slots_.front().index)
                oldestEnded_.notify_one();
            if (mine.key)
                keyFreed_.notify_all();
        }
    }

    const std::function<void(size_t)>& job_;
    std::mutex mutex_;
    std::condition_variable runnable_;     // a job is waiting for a thread, or the window closes
    std::condition_variable oldestEnded_;  // the job to hand back next has ended
    std::condition_variable keyFreed_;     // a job with a key has ended
    std::deque<Slot> slots_;               // started, in order; the front is handed back next
    std::deque<size_t> waiting_;           // started but not yet taken by a thread
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

uint64_t fileWeight(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void runInOrder(size_t count, size_t workers,
                const std::function<std::optional<std::string>(size_t)>& key,
                const std::function<void(size_t)>& job, const std::function<bool(size_t)>& finish,
                const Budget& budget) {
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i) {
            job(i);
            if (!finish(i))
                break;
        }
        return;
    }
    std::exception_ptr error;
    {
        Window window(std::min(workers, count), job);
        size_t next = 0;
        bool going = true;
        // The weight of each job started and not handed back, in order, and their sum.
        std::deque<uint64_t> weights;
        uint64_t inFlight = 0;
        std::optional<uint64_t> nextWeight;
        const auto fits = [&] {
            if (!budget.weight)
                return true;
            if (!nextWeight)
                nextWeight = budget.weight(next);
            return inFlight == 0 || *nextWeight <= budget.limit - std::min(inFlight, budget.limit);
        };
        for (;;) {
            try {
                while (going && !error && next < count && window.size() < workers && fits()) {
                    window.start(next, key(next));
                    weights.push_back(nextWeight.value_or(0));
                    inFlight += weights.back();
                    nextWeight.reset();
                    ++next;
                }
                const auto done = window.takeOldest();
                if (!done)
                    break;
                inFlight -= weights.front();
                weights.pop_front();
                if (!error && !finish(*done))
                    going = false;
            } catch (...) {
                if (!error)
                    error = std::current_exception();
                going = false;
            }
        }
    }
    if (error)
        std::rethrow_exception(error);
}

}  // namespace engine
