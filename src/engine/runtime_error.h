#pragma once

#include <stdexcept>
#include <string>

namespace engine {

// The one error type that crosses every layer: a run-time error with a number and a
// description, as the program's error trap reports it.
class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(int number, const std::string& description)
        : std::runtime_error(description), number_(number) {}

    int number() const noexcept { return number_; }
    std::string description() const { return what(); }

  private:
    int number_;
};

}  // namespace engine
