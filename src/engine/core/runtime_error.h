#pragma once

#include <stdexcept>
#include <string>

namespace engine {

enum class Error : int;  // engine/errors.h: the table of numbers

// The one error type that crosses every layer: a run-time error with a number and a
// description, as the program's error trap reports it, and the errno of the system call
// that caused it, if one did.
class RuntimeError : public std::runtime_error {
  public:
    // Where the error table says the number carries an errno, a non-zero `systemError`
    // adds the system's reason to the description.
    RuntimeError(int number, const std::string& description, int systemError = 0);

    int number() const noexcept { return number_; }
    Error code() const noexcept { return static_cast<Error>(number_); }
    int systemError() const noexcept { return systemError_; }
    std::string description() const { return what(); }

  private:
    int number_;
    int systemError_;
};

}  // namespace engine
