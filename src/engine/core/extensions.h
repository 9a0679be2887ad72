#pragma once

#include <array>
#include <string_view>

namespace engine {

// The extensions of the files the engine takes, lower case and without the dot. Files are
// recognised by content; these only choose what a folder walk offers.
inline constexpr std::array<std::string_view, 34> kDocumentExtensions = {
    "pptx", "pptm", "ppsx", "ppsm", "potx", "potm", "ppt",  "pps",  "pot",  "docx", "docm", "dotx",
    "dotm", "xlsx", "xlsm", "xltx", "xltm", "xlsb", "doc",  "dot",  "xls",  "xlt",  "odp",  "otp",
    "odt",  "ott",  "ods",  "ots",  "odg",  "otg",  "fodp", "fodt", "fods", "fodg",
};

}  // namespace engine
