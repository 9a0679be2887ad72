#pragma once

#include <QString>
#include <functional>

namespace platform {

// The common error trap of a handler: made with the handler's location string
// ("in Pellworth2021/08/31.Form1.Form_Load "), it runs the handler's steps under their line
// labels. A step that fails with any error shows the error report and the handler goes
// on with its next step; a test that fails counts as passed, so the step it guards runs.
class ErrorTrap {
  public:
    explicit ErrorTrap(QString location) : location_(std::move(location)) {}

    void step(int label, const std::function<void()>& action) const;
    bool test(int label, const std::function<bool()>& condition) const;

    // Shows the report for a failure at `label`.
    void report(int label, const QString& description) const;

    // The report's text, exactly as the box shows it.
    static QString reportText(const QString& description, const QString& location, int label);

  private:
    QString location_;
};

}  // namespace platform
