#pragma once

#include <functional>
#include <memory>

namespace platform {

// Work done off the window's thread, so that a slow or hostile file never freezes the
// window. Only the newest request is worth its time: a job that has not started when a newer
// one comes is dropped.
class Background {
  public:
    virtual ~Background() = default;
    // `work` runs on another thread; the function it returns then runs on the window's thread.
    virtual void run(std::function<std::function<void()>()> work) = 0;
};

// One worker thread for the running program.
std::unique_ptr<Background> makeWorkerThread();

}  // namespace platform
