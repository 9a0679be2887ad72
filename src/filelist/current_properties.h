#pragma once

#include <QString>
#include <memory>

// What a file carries now, as plain text for its tooltip: the full path, then each built-in
// property as the engine reads it ("Author: Maren Holt", empty ones empty), or one line that
// says why the file cannot be read. Answers are kept by file identity (device, inode, size
// and times), so a file read once answers at once until it changes. Not thread-safe: one
// thread at a time asks.
class CurrentProperties {
  public:
    CurrentProperties();
    ~CurrentProperties();
    CurrentProperties(const CurrentProperties&) = delete;
    CurrentProperties& operator=(const CurrentProperties&) = delete;

    QString describe(const QString& path);

    // How many files were opened to answer so far.
    int reads() const { return reads_; }

  private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
    int reads_ = 0;
};
