#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/io/file_io.h"
#include "engine/zip/archive.h"

namespace engine::zip {

// `name` with percent-encoded bytes ("%20") decoded; a "%" not followed by two hex digits kept.
std::string percentDecoded(std::string_view name);

// An entry name as lenient readers take it: "\\" as "/", without "." segments, empty
// segments or a leading "/", percent-encoding decoded, and without regard to ASCII case.
std::string lenientName(std::string_view name);

// The entries of an archive by name, under a rule that says which names are one entry, and
// the bytes of the small ones.
class EntryIndex {
  public:
    using NameRule = std::string (*)(std::string_view);

    EntryIndex(std::shared_ptr<const SourceFile> file, Directory directory, NameRule rule);

    const SourceFile& file() const { return *file_; }
    const Directory& directory() const { return directory_; }
    const Entry& entry(size_t index) const { return directory_.entries[index]; }
    // Two entries whose names the rule makes one, the first such pair, if any: readers may
    // take either, so a family refuses the archive in its own words.
    const std::optional<std::pair<size_t, size_t>>& clash() const { return clash_; }
    // The entry `name` names under the rule.
    std::optional<size_t> find(std::string_view name) const;
    // The bytes of an entry, inflated and checked. Throws FormatError (Damaged) when it is
    // larger than kMaxMetadataEntry or cannot be read as its directory states.
    std::string readMetadata(size_t index) const;

  private:
    std::shared_ptr<const SourceFile> file_;
    Directory directory_;
    NameRule rule_;
    std::unordered_map<std::string, size_t> byName_;
    std::optional<std::pair<size_t, size_t>> clash_;
};

}  // namespace engine::zip
