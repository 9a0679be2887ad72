/*
 * Folds entry names into lookup keys and indexes a directory's entries by key. Lenient keys are
 * built in two passes: first percent-decoding, then splitting on either slash, dropping empty and
 * "." segments and lowering ASCII case. The index keeps the first entry for each key and records
 * the first pair of entries that share one. Small entries are read through it after both of their
 * stated sizes are checked against the metadata limit.
 */
#include "engine/zip/entry_index.h"

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace engine::zip {

std::string percentDecoded(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // A "%" needs two more characters, both hex digits: "a%2" and "%G1" are kept as they are,
        // while "%4A" becomes the byte 4*16+10 = 74.
        if (name[i] == '%' && i + 2 < name.size() && hexDigitValue(name[i + 1]) >= 0 &&
            hexDigitValue(name[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(name[i + 1]) * 16 + hexDigitValue(name[i + 2]));
            // Skips the two digits just used; the loop's own increment then moves past the second.
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string lenientName(std::string_view name) {
    const std::string path = percentDecoded(name);
    std::string key;
    key.reserve(path.size());
    // Decoding comes first, so "%2F" and "%5C" also split segments here.
    size_t segment = 0;  // where the segment being read starts in `key`
    // Every segment that is kept ends with '/'; an empty or "." one is cut back to where it began.
    // For example, "/A//./B" gives "a/", then "a/b/".
    const auto endSegment = [&] {
        const std::string_view read(key.data() + segment, key.size() - segment);
        if (read.empty() || read == ".")
            key.resize(segment);
        else
            key += '/';
        segment = key.size();
    };
    for (char c : path) {
        if (c == '/' || c == '\\')
            endSegment();
        else
            key += lowerAscii(c);
    }
    endSegment();
    // After the last endSegment any non-empty key ends in '/', since a dropped last segment leaves
    // the previous '/' in place.
    if (!key.empty())
        key.pop_back();  // the separator after the last segment
    return key;
}

EntryIndex::EntryIndex(std::shared_ptr<const SourceFile> file, Directory directory, NameRule rule)
    : file_(std::move(file)), directory_(std::move(directory)), rule_(rule) {
    const auto& entries = directory_.entries;
    byName_.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // A duplicate key keeps the earlier index, so find returns the first of two clashing
        // entries.
        const auto [it, added] = byName_.emplace(rule_(entries[i].name), i);
        if (!added && !clash_)
            clash_.emplace(it->second, i);
    }
}

std::optional<size_t> EntryIndex::find(std::string_view name) const {
    const auto it = byName_.find(rule_(name));
    return it == byName_.end() ? std::nullopt : std::optional<size_t>(it->second);
}

std::string EntryIndex::readMetadata(size_t index) const {
    const Entry& e = directory_.entries[index];
    // Both stated sizes are tested before anything is inflated.
    if (e.uncompressedSize > kMaxMetadataEntry || e.compressedSize > kMaxMetadataEntry)
        fail(Error::Damaged,
             engine::format(_("the part \"%s\" is too large to be read as metadata"),
                            e.name.c_str()));
    return readEntry(*file_, e);
}

}  // namespace engine::zip
