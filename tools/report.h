#pragma once

// What every command of quorvane-props shares: how a failure is reported and how one file's
// work is fenced off from the next.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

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

// Runs `body` for one file and reports whatever it throws; the run goes on. Returns false on
// a failure.
bool perFile(const std::string& path, const std::function<void()>& body);

}  // namespace props
