#pragma once

// The platform's seam for tests, beside the engine's (engine/test_hooks.h): it exists only in
// a build with QUORVANE_TEST_HOOKS, so a release build and the package hold none of it.
#include <QString>
#include <functional>
#include <string_view>

#include "engine/core/test_hooks.h"

namespace platform::fs {

// When set, called before each operation with its name ("GetAttr", "Dir",
// "GetFolder", "Folder.Attributes", "Folder.IsRootFolder", "Folder.SubFolders") and path; it
// may raise a run-time error to make that operation fail.
using FaultHook = std::function<void(std::string_view operation, const QString& path)>;
void setFaultHook(FaultHook hook);

}  // namespace platform::fs
