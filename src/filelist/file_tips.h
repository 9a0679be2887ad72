#pragma once

#include <QString>
#include <memory>

class CurrentProperties;
namespace platform {
class ListView;
}  // namespace platform

// The tooltip of a listed file: what it carries now, read when the pointer rests on it and
// only for that file, off the window's thread; `reader` keeps what it read by file identity.
void ShowCurrentProperties(platform::ListView& list,
                           const std::shared_ptr<CurrentProperties>& reader, const QString& path);
