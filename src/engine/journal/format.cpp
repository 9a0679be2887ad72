/*
 * Builds and reads back the journal's lines, one JSON object per line. headLine, entryLine,
 * doneLine and finishedLine each produce a line ending in '\n'. readHead and readRun open only the
 * user's own regular file and read it through LineReader, which caps each line's length. The
 * head's format number tells the reader whether done marks and finished marks are to be expected.
 * readRun keeps a table from entry lines to parsed entries, so that marks land on the right entry
 * even after damaged lines. Binary values travel as base64, and every number goes through a range
 * check because the file may have been edited by hand.
 */
#include "engine/journal/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/json_text.h"
#include "engine/core/translation.h"
#include "engine/io/file_io.h"

namespace engine::journal {

namespace {

using json = nlohmann::ordered_json;

// One entry holds eight values at most, each as long as a file can hold it; a line longer than
// this is damaged, not a reason to give up the run.
constexpr size_t kMaxEntryBytes = size_t{256} << 20;
// The head holds a few short fields. A first line longer than this makes readHead return nullopt,
// and readRun reports the run as unreadable.
constexpr size_t kMaxHeadBytes = 64 << 10;
// 2: entries carry the identity before, and are marked done; 3: they carry the values written,
// and a run that went through all of its files is marked finished.
constexpr int kFormat = 3;
// parseHead compares the head's format number with these two thresholds. A journal of an older
// format, or one with no format at all (read as 0), has every entry counted as done and the run
// counted as finished.
constexpr int kMarksSince = 2;
constexpr int kFinishedSince = 3;
// The clock's range in microseconds: a time beyond it cannot be a run's.
constexpr int64_t kMaxMicros =
    std::numeric_limits<Clock::duration::rep>::max() / (Clock::period::den / 1'000'000);

// duration_cast truncates toward zero. The same count is written as the head's "started" and used
// for the run's id, so the two agree.
int64_t microsOf(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// A number of the journal, which a hand may have edited: an integer within [low, high], or
// json's type_error.
template <typename T>
T number(const json& j, T low, T high) {
    // Non-negative integers are held as unsigned in nlohmann::json, so that case is checked first.
    // A float, string or other value falls through to the type_error. The cmp_ functions compare
    // across signedness: -1 for a uint64_t with low 0 is refused rather than wrapped.
    // number<int>(1001, 0, 1000) throws.
    if (j.is_number_unsigned()) {
        const uint64_t v = j.get<uint64_t>();
        if (std::cmp_greater_equal(v, low) && std::cmp_less_equal(v, high))
            return static_cast<T>(v);
    } else if (j.is_number_integer()) {
        const int64_t v = j.get<int64_t>();
        if (std::cmp_greater_equal(v, low) && std::cmp_less_equal(v, high))
            return static_cast<T>(v);
    }
    throw json::type_error::create(302, "a number out of range", &j);
}

json identityToJson(const FileIdentity& id) {
    // Device and inode are written as unsigned and size as signed. modified is a two-element array
    // of [seconds, nanoseconds], the layout identityFromJson reads back.
    return {{"device", static_cast<uint64_t>(id.device)},
            {"inode", static_cast<uint64_t>(id.inode)},
            {"size", static_cast<int64_t>(id.size)},
            {"modified", {static_cast<int64_t>(id.modified.tv_sec), id.modified.tv_nsec}}};
}

FileIdentity identityFromJson(const json& j) {
    FileIdentity id;
    id.device = number<dev_t>(j.at("device"), 0, std::numeric_limits<dev_t>::max());
    id.inode = number<ino_t>(j.at("inode"), 0, std::numeric_limits<ino_t>::max());
    id.size = number<off_t>(j.at("size"), 0, std::numeric_limits<off_t>::max());
    id.modified.tv_sec = number<time_t>(j.at("modified").at(0), std::numeric_limits<time_t>::min(),
                                        std::numeric_limits<time_t>::max());
    id.modified.tv_nsec = number<long>(j.at("modified").at(1), 0, 999'999'999);
    return id;
}

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of up to three bytes is packed into 24 bits, zero-filled, and gives four characters.
// Character k is emitted only while k <= n; the rest are '='. For the single byte 0x4D, the group
// is 0x4D0000, whose first two 6-bit digits are 19 and 16, giving "TQ==".
std::string base64Encode(std::string_view bytes) {
    std::string out;
    // (size + 2) / 3 * 4 is the exact output length. For example, 4 bytes give 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kBase64[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Throws std::invalid_argument for anything but base64 with its padding.
std::string base64Decode(std::string_view text) {
    // Empty text passes this check and decodes to an empty string.
    if (text.size() % 4 != 0)
        throw std::invalid_argument("not base64");
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        size_t padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            const size_t digit = kBase64.find(c);
            // '=' counts as padding only in the last group and only in its last two places. Once
            // padding is seen, every character after it must be padding too, so "QQ=A" and "=AAA"
            // are refused.
            const bool pad = c == '=' && i + 4 == text.size() && k >= 2;
            if ((digit == std::string_view::npos && !pad) || (padding > 0 && !pad))
                throw std::invalid_argument("not base64");
            padding += pad ? 1 : 0;
            group = group << 6 | (pad ? 0u : static_cast<uint32_t>(digit));
        }
        // Each '=' removes one byte from the group's three: "TQ==" yields a single byte.
        for (size_t k = 0; k < 3 - padding; ++k)
            out += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

// Reads a journal line by line, holding one line at a time: no run is too long to be read.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next whole line without its '\n'; nullopt at the end, where a line cut short by a
    // crash is dropped. `tooLong` tells a line past `limit`, which is skipped.
    std::optional<std::string> next(size_t limit, bool& tooLong) {
        // Bytes not yet returned are buffer_[pos_, end_). They carry over between calls, so a
        // buffer may hold the end of one line and the start of the next.
        std::string line;
        tooLong = false;
        for (;;) {
            if (pos_ == end_ && !fill())
                return std::nullopt;
            const char* start = buffer_.data() + pos_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
            const size_t take = newline ? static_cast<size_t>(newline - start) : end_ - pos_;
            // Once over the limit, the rest of the line is still consumed up to its newline but
            // not kept. Memory stays within the limit plus one buffer.
            if (!tooLong && line.size() + take <= limit)
                line.append(start, take);
            else
                tooLong = true;
            pos_ += take;
            if (newline) {
                ++pos_;
                // A line that was too long comes back as an empty string with tooLong set, so
                // callers must check tooLong before using the text.
                return tooLong ? std::string() : line;
            }
        }
    }

  private:
    bool fill() {
        ssize_t n;
        // read is retried on EINTR; any other error throws through failFromErrno. A read of zero
        // bytes is end of file, and fill returns false.
        while ((n = ::read(fd_, buffer_.data(), buffer_.size())) < 0 && errno == EINTR) {
        }
        if (n < 0)
            failFromErrno(errno, "read");
        pos_ = 0;
        end_ = static_cast<size_t>(n);
        return n > 0;
    }

    int fd_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    size_t pos_ = 0, end_ = 0;
};

// Opens a journal for reading: only the user's own regular file, never through a link.
Descriptor openJournal(const std::string& file) {
    // O_NOFOLLOW makes the open fail on a symbolic link. O_NONBLOCK keeps the open from waiting on
    // a FIFO, which the fstat check then refuses as not regular.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        failFromErrno(errno, "open");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        failFromErrno(errno, "read");
    if (!S_ISREG(st.st_mode))
        fail(Error::Damaged, _("it is not a regular file"));
    if (st.st_uid != ::geteuid())
        fail(Error::PermissionDenied, _("it belongs to another user"));
    return fd;
}

// parseHead's result: the run, plus what its format says about which marks to expect.
struct Head {
    RunInfo run;
    bool marks = false;        // entries are marked done (else every entry counts as done)
    bool finishMarks = false;  // a finished run is marked so (else every run counts as one)
};

// Whether the journal ends with the mark of a finished run: its last line, read alone.
bool endsFinished(int fd) {
    // The mark is prefixed with its newline so it must be a whole line on its own. Only the file's
    // last bytes are read, so a mark followed by later entries is not seen here. A file shorter
    // than the tail, or a failing fstat, counts as not finished.
    const std::string tail = "\n" + finishedLine();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(tail.size()))
        return false;
    std::string read(tail.size(), '\0');
    const size_t n = readUpTo(fd, static_cast<uint64_t>(st.st_size) - tail.size(),
                              reinterpret_cast<unsigned char*>(read.data()), read.size());
    return n == tail.size() && read == tail;
}

// json::parse throws on bad text, and at() throws when "run", "program" or "started" is missing.
// Every failure propagates to the caller. "started" must lie in [0, kMaxMicros] so the conversion
// to Clock::duration cannot overflow.
Head parseHead(const std::string& line) {
    const json head = json::parse(line);
    Head h;
    h.run.id = head.at("run").get<std::string>();
    h.run.program = head.at("program").get<std::string>();
    h.run.started = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(number<int64_t>(head.at("started"), 0, kMaxMicros))));
    h.run.undoOf = head.value("undoOf", "");
    // Without "sequence", the run keeps RunInfo's own default.
    if (head.contains("sequence"))
        h.run.sequence = number<uint64_t>(head.at("sequence"), 1, kMaxSequence);
    const int format = head.contains("format") ? number<int>(head.at("format"), 0, 1000) : 0;
    h.marks = format >= kMarksSince;
    h.finishMarks = format >= kFinishedSince;
    // A run starts as finished only when its format predates finish marks. Otherwise a finished
    // mark must set it.
    h.run.finished = !h.finishMarks;
    return h;
}

// A custom property's old value: its type and value, readable, and beside them its stored form
// (see CustomValue::raw), which may be binary.
json customToJson(const std::optional<CustomValue>& value) {
    // A missing value becomes null, which customFromJson turns back into nullopt.
    if (!value)
        return json();
    return {{"type", static_cast<int>(value->type)},
            {"text", textToJson(value->text)},
            {"storedType", textToJson(value->storedType)},
            {"stored", base64Encode(value->raw)}};
}

std::optional<CustomValue> customFromJson(const json& j) {
    if (j.is_null())
        return std::nullopt;
    // The type is range-checked to 0..4 before the cast.
    return CustomValue{static_cast<CustomType>(number<int>(j.at("type"), 0, 4)),
                       textFromJson(j.at("text")), textFromJson(j.at("storedType")),
                       base64Decode(j.at("stored").get<std::string>())};
}

// Throws when a required field ("path", "written" or "old") is missing or malformed. readRun
// counts such a line as damaged.
Entry parseEntry(const json& j) {
    Entry entry;
    entry.path = textFromJson(j.at("path"));
    // A path with a NUL or one that is not absolute is refused.
    if (entry.path.find('\0') != std::string::npos || !entry.path.starts_with('/'))
        throw json::other_error::create(501, "not an absolute path", &j);
    if (j.contains("before"))
        entry.before = identityFromJson(j.at("before"));
    entry.written = identityFromJson(j.at("written"));
    if (j.contains("fileSystem"))
        entry.fileSystem =
            number<uint64_t>(j.at("fileSystem"), 0, std::numeric_limits<uint64_t>::max());
    // Property names that propertyFromName does not know are skipped, not treated as damage.
    for (const auto& [name, old] : j.at("old").items()) {
        auto property = propertyFromName(name);
        if (!property)
            continue;
        entry.old[*property] = old.is_null() ? std::nullopt : std::optional(textFromJson(old));
    }
    if (j.contains("wrote")) {
        for (const auto& [name, value] : j.at("wrote").items()) {
            const auto property = propertyFromName(name);
            // Written values are kept only for properties that also have an old value, so the size
            // check below compares like with like.
            if (property && entry.old.contains(*property))
                entry.wrote[*property] =
                    value.is_null() ? std::nullopt : std::optional(textFromJson(value));
        }
        // Compared property by property: a value missing would let its change pass unseen.
        if (entry.wrote.size() != entry.old.size())
            throw json::other_error::create(501, "written values missing", &j);
    }
    if (j.contains("stored")) {
        for (const auto& [name, form] : j.at("stored").items()) {
            const auto property = propertyFromName(name);
            // A stored form is kept only for a property whose old value is present and not null.
            if (property && entry.old.contains(*property) && entry.old.at(*property))
                entry.stored[*property] = base64Decode(form.get<std::string>());
        }
    }
    if (j.contains("oldCustom"))
        for (const auto& [name, old] : j.at("oldCustom").items())
            entry.oldCustom[name] = customFromJson(old);
    if (j.contains("wroteCustom")) {
        for (const auto& [name, wrote] : j.at("wroteCustom").items())
            entry.wroteCustom[name] = customFromJson(wrote);
        if (entry.wroteCustom.size() != entry.oldCustom.size())
            throw json::other_error::create(501, "written custom values missing", &j);
    }
    entry.customPartAdded = j.value("customPartAdded", false);
    entry.modifiedStamped = j.value("modifiedStamped", false);
    if (j.contains("customPart"))
        entry.customPart = base64Decode(j.at("customPart").get<std::string>());
    // The mere presence of "thumbnail" marks the thumbnail as changed. A null "old" means there
    // was no thumbnail before.
    if (j.contains("thumbnail")) {
        const json& thumbnail = j.at("thumbnail");
        entry.thumbnailChanged = true;
        if (!thumbnail.at("old").is_null())
            entry.oldThumbnail = base64Decode(thumbnail.at("old").get<std::string>());
        entry.wroteThumbnail = thumbnail.at("wrote").get<bool>();
    }
    return entry;
}

}  // namespace

// For example, 1.5 s after the epoch gives "19700101-000001-500000". The microseconds are
// zero-padded to six digits, so ids of the same length sort by time.
std::string idFor(Clock::time_point t) {
    const auto micros = microsOf(t);
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "-%06lld", static_cast<long long>(micros % 1'000'000));
    return std::string(text) + fraction;
}

// The current kFormat is always written, so a reader of this head expects both done marks and
// finished marks. An empty undoOf is left out; parseHead reads its absence back as "".
std::string headLine(const RunInfo& run) {
    json head = {{"run", run.id},
                 {"program", run.program},
                 {"format", kFormat},
                 {"sequence", run.sequence},
                 {"started", microsOf(run.started)}};
    if (!run.undoOf.empty())
        head["undoOf"] = run.undoOf;
    return head.dump() + "\n";
}

// A property whose old value is nullopt is written as null. before and fileSystem are written even
// when they hold zero.
std::string entryLine(const Entry& entry) {
    const auto values = [](const Staged& staged) {
        json object = json::object();
        for (const auto& [property, value] : staged)
            object[std::string(propertyName(property))] = value ? textToJson(*value) : json();
        return object;
    };
    json line = {{"path", textToJson(entry.path)},
                 {"before", identityToJson(entry.before)},
                 {"written", identityToJson(entry.written)},
                 {"fileSystem", entry.fileSystem},
                 {"old", values(entry.old)}};
    // "wrote" is written only when it has values. parseEntry checks its count against "old" only
    // when the key is present.
    if (!entry.wrote.empty())
        line["wrote"] = values(entry.wrote);
    // Beside the readable values, which history shows and older versions undo with.
    if (!entry.stored.empty()) {
        json stored = json::object();
        for (const auto& [property, form] : entry.stored)
            stored[std::string(propertyName(property))] = base64Encode(form);
        line["stored"] = std::move(stored);
    }
    const auto customValues = [](const StagedCustom& staged) {
        json object = json::object();
        for (const auto& [name, value] : staged)
            object[textToJson(name).get<std::string>()] = customToJson(value);
        return object;
    };
    if (!entry.oldCustom.empty())
        line["oldCustom"] = customValues(entry.oldCustom);
    if (!entry.wroteCustom.empty())
        line["wroteCustom"] = customValues(entry.wroteCustom);
    if (entry.customPartAdded)
        line["customPartAdded"] = true;
    if (entry.modifiedStamped)
        line["modifiedStamped"] = true;
    if (entry.customPart)
        line["customPart"] = base64Encode(*entry.customPart);
    if (entry.thumbnailChanged)
        line["thumbnail"] = {
            {"old", entry.oldThumbnail ? json(base64Encode(*entry.oldThumbnail)) : json()},
            {"wrote", entry.wroteThumbnail}};
    return line.dump() + "\n";
}

// index counts entry lines in order, damaged ones included. readRun maps it through its placement
// table to the parsed entry.
std::string doneLine(size_t index) {
    return json{{"done", index}}.dump() + "\n";
}

std::string finishedLine() {
    return json{{"finished", true}}.dump() + "\n";
}

// Errors from openJournal and from parseHead propagate to the caller. Only a missing or over-long
// first line gives nullopt.
std::optional<RunInfo> readHead(const std::string& file) {
    const Descriptor fd = openJournal(file);
    LineReader in(fd.get());
    bool tooLong = false;
    const auto first = in.next(kMaxHeadBytes, tooLong);
    if (!first || tooLong)
        return std::nullopt;
    RunInfo run = parseHead(*first).run;
    // A run is finished either because its format predates finish marks or because its last line
    // is the mark.
    run.finished = run.finished || endsFinished(fd.get());
    return run;
}

RunInfo readRun(const std::string& file, const std::string& id) {
    RunInfo unreadable;
    unreadable.id = id;
    // kUnknownSequence sorts above every real sequence, so an unreadable journal is never passed
    // over as older.
    unreadable.sequence = kUnknownSequence;
    unreadable.file = file;
    try {
        const Descriptor fd = openJournal(file);
        LineReader in(fd.get());
        bool tooLong = false;
        const auto first = in.next(kMaxHeadBytes, tooLong);
        if (!first || tooLong) {
            unreadable.unreadable = _("its first line is missing or damaged");
            return unreadable;
        }
        Head head;
        try {
            head = parseHead(*first);
        } catch (const std::exception&) {
            unreadable.unreadable = _("its first line is damaged");
            return unreadable;
        }
        RunInfo& run = head.run;
        run.file = file;
        // Where each entry line went in run.entries; nullopt for a damaged one. Every line
        // but the marks takes its place, damaged or not, so that the marks after it, which
        // count the entries, still land on theirs.
        std::vector<std::optional<size_t>> placed;
        while (const auto line = in.next(kMaxEntryBytes, tooLong)) {
            json j;
            // Parsing without exceptions turns bad text into a discarded value. Such a line is
            // then counted as damaged below.
            if (!tooLong)
                j = json::parse(*line, nullptr, false);
            if (j.is_object() && j.contains("done")) {
                // A mark that points at no readable entry marks nothing.
                const auto& index = j.at("done");
                // A mark that is negative, not a number, or beyond the entry lines seen so far is
                // ignored. It is not counted as damage.
                if (index.is_number_unsigned() && index.get<uint64_t>() < placed.size())
                    if (const auto place = placed[index.get<size_t>()])
                        run.entries[*place].done = true;
                continue;
            }
            if (j.is_object() && j.contains("finished")) {
                run.finished = true;
                continue;
            }
            // For example, with a head, an entry, a finished mark and another entry, the run ends
            // up not finished. In older formats, where finished marks are not written, the run
            // stays finished.
            run.finished = run.finished && !head.finishMarks;  // entries after it: resumed
            placed.push_back(std::nullopt);
            try {
                if (j.is_discarded() || tooLong)
                    throw std::invalid_argument("not an entry");
                run.entries.push_back(parseEntry(j));
                // In formats without done marks, every entry counts as done as soon as it is read.
                run.entries.back().done = !head.marks;
                placed.back() = run.entries.size() - 1;
            } catch (const std::exception&) {
                // The line's slot in the placement table stays nullopt, so a later mark pointing
                // at it changes nothing.
                ++run.damaged;
            }
        }
        return run;
    } catch (const RuntimeError& e) {
        unreadable.unreadable = e.description();
    } catch (const std::bad_alloc&) {
        unreadable.unreadable = _("there is not enough memory to read it");
    }
    return unreadable;
}

}  // namespace engine::journal
