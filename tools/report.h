#pragma once

// What every command of quorvane-props shares: how a failure is reported and how one file's
// work is fenced off from the next.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace props {

inline constexpr std::string_view kProgram = "quorvane-props";
inline constexpr int kUsageError = 2;

// Says what is wrong with the command line; returns the exit status for it.
int usageError(const std::string& message);

// Reports a failure of the whole command, such as a journal folder that cannot be trusted;
// returns the exit status for it.
int commandFailed(const std::exception& e);

// Reports a failure for one file: the name and the reason can never start a line of their own.
void report(const std::string& path, const std::string& reason);

// Prints `text` on standard output, or holds it back with the thread's HeldOutput.
void print(const std::string& text);

// What one file's work prints, held back while it lives so that files worked on at the same
// time are told in their order: report() and print() on the thread that made it write here.
class HeldOutput {
  public:
    HeldOutput();
    ~HeldOutput();
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

    struct Text {
        bool error;  // for standard error, else standard output
        std::string text;
    };
    // What was held back, in the order it was written.
    std::vector<Text> take() { return std::move(texts_); }
    void hold(bool error, std::string text) { texts_.push_back({error, std::move(text)}); }

  private:
    std::vector<Text> texts_;
    HeldOutput* outer_;
};

// Prints what a HeldOutput held back, as report() and print() would have.
void printHeld(const std::vector<HeldOutput::Text>& texts);

// Runs `body` for one file and reports whatever it throws; the run goes on. Returns false on
// a failure.
bool perFile(const std::string& path, const std::function<void()>& body);

// Takes the progress line off the terminal before something else is written there.
void clearProgress();

// A line on standard error that shows how a run goes, redrawn in place: files done of the
// total, failures so far and the rate. Only on a terminal, and only once the run has lasted
// a second; report() clears it before it writes.
class Progress {
  public:
    explicit Progress(size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void fileDone(bool ok);

  private:
    using Clock = std::chrono::steady_clock;

    size_t total_;
    size_t done_ = 0;
    size_t failed_ = 0;
    bool shown_;  // whether a line may be drawn at all
    Clock::time_point started_ = Clock::now();
    Clock::time_point drawn_{};
};

}  // namespace props
