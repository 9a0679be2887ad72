/*
 * Sends the program's messages to standard output or standard error or, while a HeldOutput lives
 * on the calling thread, into that object's list for printHeld to print later. HeldOutput objects
 * nest per thread: each remembers the one it replaced and puts it back when destroyed. Every
 * direct write first takes the progress line off the terminal. Progress redraws that line and sets
 * the shared flag that clearProgress checks.
 */
#include "report.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>

#include "engine/core/runtime_error.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace props {

using engine::_;

namespace {

bool progressLineShown = false;
// Thread-local so that a HeldOutput captures only what its own thread writes, never another
// worker's output.
thread_local HeldOutput* held = nullptr;

void printError(const std::string& text) {
    // Standard output is flushed first so that anything printed before the error appears before it
    // on a shared terminal.
    std::cout.flush();
    clearProgress();
    std::cerr << text;
}

void printOut(const std::string& text) {
    clearProgress();
    std::cout << text;
}

}  // namespace

void clearProgress() {
    if (progressLineShown)
        std::cerr << "\r\033[K" << std::flush;
    progressLineShown = false;
}

int usageError(const std::string& message) {
    std::cerr << kProgram << ": " << engine::printable(message) << "\n"
              << engine::format(_("Try '%s --help'."), kProgram.data()) << "\n";
    return kUsageError;
}

int commandFailed(const std::exception& e) {
    std::cout.flush();
    std::cerr << kProgram << ": " << engine::printable(e.what()) << "\n";
    return 1;
}

void report(const std::string& path, const std::string& reason) {
    std::string line = engine::printable(path) + ": " + engine::printable(reason) + "\n";
    if (held)
        held->hold(true, std::move(line));
    else
        printError(line);
}

void print(const std::string& text) {
    if (held)
        held->hold(false, text);
    else
        printOut(text);
}

HeldOutput::HeldOutput() : outer_(held) {
    held = this;
}

HeldOutput::~HeldOutput() {
    held = outer_;
}

void printHeld(const std::vector<HeldOutput::Text>& texts) {
    for (const auto& [error, text] : texts) {
        if (error)
            printError(text);
        else
            printOut(text);
    }
}

bool perFile(const std::string& path, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const engine::RuntimeError& e) {
        report(path, e.description());
    } catch (const std::bad_alloc&) {
        report(path, _("there is not enough memory to process the file"));
    } catch (const std::exception& e) {
        report(path, e.what());
    } catch (...) {
        report(path, _("an unexpected error occurred"));
    }
    return false;
}

Progress::Progress(size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    clearProgress();
}

void Progress::fileDone(bool ok) {
    ++done_;
    failed_ += ok ? 0 : 1;
    const auto now = Clock::now();
    // Redraws at most every 100 ms once a second has passed. The last file is always drawn: with a
    // total of 10, the tenth file is drawn even 50 ms after the ninth.
    if (!shown_ || now - started_ < std::chrono::seconds(1) ||
        (now - drawn_ < std::chrono::milliseconds(100) && done_ < total_))
        return;
    drawn_ = now;
    // At least one second has passed here, so the rate never divides by zero.
    const double seconds = std::chrono::duration<double>(now - started_).count();
    std::cerr << "\r"
              << engine::format(_("%zu of %zu files, %zu failed, %.0f files/s"), done_, total_,
                                failed_, static_cast<double>(done_) / seconds)
              << "\033[K" << std::flush;
    progressLineShown = true;
}

}  // namespace props
