#include "platform/background.h"

#include <QCoreApplication>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

namespace {

using Job = std::function<std::function<void()>()>;

// What the worker and the window's thread share. It outlives both: a job stuck on a file
// that never answers keeps its worker, which the program then leaves behind.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Job> waiting;
    bool stop = false;
    QObject* receiver = nullptr;  // on the window's thread; null once the owner is gone
};

void work(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stop || shared->waiting; });
            if (shared->stop)
                return;
            job = std::move(*shared->waiting);
            shared->waiting.reset();
        }
        std::function<void()> then = job();
        const std::lock_guard lock(shared->mutex);
        if (shared->receiver)
            QMetaObject::invokeMethod(shared->receiver, std::move(then), Qt::QueuedConnection);
    }
}

class WorkerThread final : public Background {
  public:
    WorkerThread() : shared_(std::make_shared<Shared>()) {
        shared_->receiver = &receiver_;
        std::thread(work, shared_).detach();
    }
    ~WorkerThread() override {
        const std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        shared_->receiver = nullptr;
        shared_->wake.notify_one();
    }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void run(Job job) override {
        const std::lock_guard lock(shared_->mutex);
        shared_->waiting = std::move(job);
        shared_->wake.notify_one();
    }

  private:
    QObject receiver_;  // delivers the results on the thread that made the worker
    std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<Background> makeWorkerThread() {
    return std::make_unique<WorkerThread>();
}

}  // namespace platform
