#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/errors.h"

namespace watchdog {

// Runs `work` and returns the reason of the FormatError it throws, or "" when it throws none.
// The watchdog only catches a hang: a run that outlasts `limit` ends the test program, since
// the thread cannot be stopped.
inline std::string refusalOf(const std::function<void()>& work,
                             std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> outcome = done->get_future();
    std::thread([work, done] {
        try {
            work();
            done->set_value({});
        } catch (const engine::FormatError& e) {
            done->set_value(e.description());
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    }).detach();
    if (outcome.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "a hostile file hung the engine for %lld s\n",
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    return outcome.get();
}

}  // namespace watchdog
