#pragma once

#include <QString>
#include <memory>

namespace engine {
class Document;
}  // namespace engine

// The lines below the path for what `document` holds, each starting with a line break: the eight
// properties, empty ones too; then the other built-in ones the file holds, only those with a
// value, dates as the engine spells them and the editing time in minutes; then the custom ones.
QString PropertyLines(const engine::Document& document);

// What a file carries now, as plain text for its tooltip: the full path, then its built-in
// properties as the engine reads them (see PropertyLines: "Author: Maren Holt", empty ones of
// the eight empty), and below them its custom properties, if it has any, under "Custom
// properties:". A file that the run would refuse says so in the run's words, "Cannot be changed:"
// and the reason: instead of the properties when the run cannot open it (not a presentation,
// encrypted, signed, damaged), above them when it cannot replace it (read-only, another user's,
// open in LibreOffice). What was read is kept by file identity (device, inode, size and times), so
// a file read once answers at once until it changes; whether it may be replaced is asked each time.
// Not thread-safe: one thread at a time asks.
class CurrentProperties {
  public:
    CurrentProperties();
    ~CurrentProperties();
    CurrentProperties(const CurrentProperties&) = delete;
    CurrentProperties& operator=(const CurrentProperties&) = delete;

    QString describe(const QString& path);

    // How many files were read for their properties so far.
    int reads() const { return reads_; }

  private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
    int reads_ = 0;
};
