// Prints, side by side on the same files, what a save costs against the storage's floor:
//   - the floor: write, fsync, rename and the folder's fsync of the same bytes, per file, in
//     one process;
//   - `quorvane-props set` over 1,000 small decks;
//   - system calls per small deck, the tool's beside the floor's (counted with strace);
//   - a 200 MB deck against `cp --reflink=never` of it followed by `sync`;
//   - the tool's peak resident memory for a small and for the large deck.
// Each timing is taken over several rounds; the median is printed with the spread.
//
//   quorvane-bench [WORK_FOLDER]       (default ./bench-work, on the disk that matters)
//   quorvane-bench --kinds [WORK]      (small .odp, .docx, .xlsx, .doc and .xls files against
//                                      the floor, each on its own bytes)
//   quorvane-bench --custom [WORK]     (small files of each family with three custom properties
//                                      set, against the floor, each on its own bytes)
//   quorvane-bench --clean [WORK]      (clean --custom --thumbnail on small files of each family
//                                      that carry personal data, against the floor)
//   quorvane-bench --floor FILE...     (the floor alone, for counting its system calls)
//   quorvane-bench --parallel [WORK]   (1,000 small decks: the serial floor and the floor of
//                                      8 writers against set -j 8 with and without the journal
//                                      and set -j 1, on the quiet disk and on the disk shared
//                                      with a steady writer; system calls per deck at -j 1, peak
//                                      memory at -j 8 and at -j 64 over 16 flat files of 60 MB,
//                                      and show --json against exiftool reading the same eight
//                                      properties)
//   quorvane-bench --memory [WORK]     (the peak memory rows of --parallel alone)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::quoted;
using testsupport::readAll;

namespace {

constexpr int kSmallDecks = 1000;
constexpr int kCountedDecks = 200;  // strace slows a run; the count is per deck anyway
constexpr int kRounds = 5;
constexpr int kLargeRounds = 5;  // a 200 MB flush swings with whatever else the disk does

// The floor of a safe rewrite: the same bytes written to a new file, flushed, renamed over
// the old one, and the folder flushed. Writers at the same time each take their own temporary
// name.
void floorSave(const fs::path& file, const std::string& bytes,
               const std::string& temporary = ".floor") {
    const fs::path temp = file.parent_path() / temporary;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0)
        throw std::runtime_error("the floor could not write " + file.string());
    int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
}

// The floor with `writers` threads taking the files in turn: what the disk gives to several
// flushes at once, with no work between them. Seconds for all of `files`.
double parallelFloor(const std::vector<fs::path>& files, const std::string& bytes, int writers) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            try {
                for (size_t i; (i = next++) < files.size();)
                    floorSave(files[i], bytes, ".floor" + std::to_string(w));
            } catch (const std::exception&) {
                failed = true;
            }
        });
    for (std::thread& t : threads)
        t.join();
    if (failed)
        throw std::runtime_error("the floor of several writers could not write");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes 4 MB and flushes it, over and over, until destroyed: a disk that also serves other
// work (a backup, an indexer, a build), where every flush waits behind someone else's data.
class CompetingWriter {
  public:
    explicit CompetingWriter(fs::path file) : file_(std::move(file)) {
        fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw std::runtime_error("could not create " + file_.string());
        thread_ = std::thread([this] {
            const std::string block(4 << 20, 'w');
            while (!stop_)
                if (::pwrite(fd_, block.data(), block.size(), 0) < 0 || ::fdatasync(fd_) != 0)
                    break;
        });
    }
    CompetingWriter(const CompetingWriter&) = delete;
    CompetingWriter& operator=(const CompetingWriter&) = delete;
    ~CompetingWriter() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        ::unlink(file_.c_str());
    }

  private:
    fs::path file_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the command's processes
    long peakKb = 0;
};

// Runs a command line in a child shell and measures it, peak memory included.
Run timed(const std::string& command) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + command);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

struct Spread {
    double median, low, high;
};

Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

std::string describe(const Spread& s, double scale, const char* unit) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3f %s (%.3f–%.3f)", s.median * scale, unit, s.low * scale,
                  s.high * scale);
    return text;
}

std::string withFiles(std::string command, const std::vector<fs::path>& files) {
    for (const fs::path& f : files) {
        command += ' ';  // appended apart: GCC 12 sees a false overlap in " " + text at -O3
        command += quoted(f.string());
    }
    return command + " >/dev/null";
}

// What the benchmarks set unless told: the Author.
constexpr const char* kAuthor = " --author 'benchmark ✓'";

// The tool's command line for `files`, with the undo journal off where the tool keeps one;
// `values` and then `options` go before the files. One file at a time unless told, as the
// floor saves them.
std::string toolCommand(const std::vector<fs::path>& files, const std::string& options = " -j 1",
                        const std::string& values = kAuthor, const std::string& verb = "set") {
    static const bool journal =
        std::system(
            (std::string(QUORVANE_PROPS_TOOL) + " --help | grep -q -- --no-journal").c_str()) == 0;
    return withFiles(std::string(QUORVANE_PROPS_TOOL) + " " + verb +
                         (journal ? " --no-journal" : "") + values + options,
                     files);
}

std::vector<fs::path> makeDecks(const fs::path& folder, const fs::path& sample, int count) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("deck" + std::to_string(i) + sample.extension().string()));
        fs::copy_file(sample, files.back());
        // A sample kept read-only (the shared corpus) would be refused as such.
        fs::permissions(files.back(), fs::perms::owner_write, fs::perm_options::add);
    }
    return files;
}

// System calls of a command, summed over its processes, by name.
std::map<std::string, long> syscalls(const std::string& command, const fs::path& work) {
    const fs::path out = work / "strace.txt";
    if (std::system(("strace -f -c -o " + quoted(out.string()) + " sh -c " + quoted(command) +
                     " >/dev/null 2>&1")
                        .c_str()) != 0)
        throw std::runtime_error("strace failed (is it installed?)");
    std::map<std::string, long> calls;
    std::istringstream lines(readAll(out));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string x; fields >> x;)
            f.push_back(x);
        // "% time seconds usecs/call calls [errors] syscall"
        if (f.size() >= 5 && f[0] != "%" && f[0].find('-') == std::string::npos &&
            f.back() != "total")
            calls[f.back()] += std::atol(f[3].c_str());
    }
    return calls;
}

// Calls per deck: the difference between a run over 2n decks and one over n, so that what a
// process costs to start is left out.
std::map<std::string, double> perDeck(const std::function<std::string(int)>& commandFor,
                                      const fs::path& work) {
    const auto small = syscalls(commandFor(kCountedDecks / 2), work);
    const auto large = syscalls(commandFor(kCountedDecks), work);
    std::map<std::string, double> per;
    for (const auto& [name, n] : large) {
        auto it = small.find(name);
        const double d =
            static_cast<double>(n - (it == small.end() ? 0 : it->second)) / (kCountedDecks / 2);
        if (d > 0.05)
            per[name] = d;
    }
    return per;
}

fs::path makeLargeDeck(const fs::path& folder) {
    fs::path out = folder / "large-sample.pptx";
    if (fs::exists(out))
        return out;
    const std::string script =
        "import os,sys,zipfile\n"
        "src=zipfile.ZipFile(sys.argv[1]); dst=zipfile.ZipFile(sys.argv[2],'w')\n"
        "for i in src.infolist(): dst.writestr(i, src.read(i), i.compress_type)\n"
        "for n in range(4):\n"
        "  with dst.open(f'ppt/media/video{n}.mp4','w',force_zip64=True) as f:\n"
        "    for _ in range(53): f.write(os.urandom(1<<20))\n"
        "dst.close()\n";
    const std::string command = std::string(QUORVANE_BENCH_PYTHON) + " -c " + quoted(script) + " " +
                                quoted(QUORVANE_BENCH_DECK) + " " + quoted(out.string());
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("could not generate the large deck");
    return out;
}

// Sums the calls of a perDeck() count.
double total(const std::map<std::string, double>& calls) {
    double sum = 0;
    for (const auto& [name, n] : calls)
        sum += n;
    return sum;
}

const char* met(bool yes) {
    return yes ? "met" : "NOT MET";
}

int floorOnly(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        floorSave(argv[i], readAll(argv[i]));
    return 0;
}

}  // namespace

// The floor and the tool setting `values` on `kSmallDecks` copies of `sample`, alternating
// round by round; prints the figures and returns the tool's peak resident memory.
long smallFiles(const char* label, const fs::path& sample, const fs::path& work,
                const std::string& values = kAuthor, const std::string& verb = "set") {
    const std::string bytes = readAll(sample);
    std::vector<double> floorTimes, toolTimes;
    long peak = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto files = makeDecks(work / "floor", sample, kSmallDecks);
        ::sync();
        auto start = Clock::now();
        for (const fs::path& f : files)
            floorSave(f, bytes);
        floorTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count() /
                             kSmallDecks);
        files = makeDecks(work / "tool", sample, kSmallDecks);
        ::sync();
        const Run run = timed(toolCommand(files, " -j 1", values, verb));
        toolTimes.push_back(run.seconds / kSmallDecks);
        peak = std::max(peak, run.peakKb);
    }
    const Spread floor = spreadOf(floorTimes), tool = spreadOf(toolTimes);
    std::printf("%s (%s, %zu bytes, %d files, %d rounds; median and range):\n", label,
                sample.filename().c_str(), bytes.size(), kSmallDecks, kRounds);
    std::printf("  floor (write+fsync+rename+folder fsync): %s per file\n",
                describe(floor, 1e3, "ms").c_str());
    std::printf("  quorvane-props %-26s%s per file\n", (verb + ":").c_str(),
                describe(tool, 1e3, "ms").c_str());
    std::printf("  ratio (median):                          %.2fx   (target <= 1.5x)\n",
                tool.median / floor.median);
    std::fflush(stdout);
    return peak;
}

// Small files of each of `samples`, setting `values`, each against the floor on its own bytes.
int smallSamples(const std::vector<std::pair<const char*, fs::path>>& samples, const fs::path& work,
                 const std::string& values = kAuthor, const std::string& verb = "set") {
    fs::create_directories(work);
    for (const auto& [label, sample] : samples) {
        if (fs::exists(sample))
            smallFiles(label, sample, work, values, verb);
        else
            std::printf("%s: skipped, no %s\n", label, sample.c_str());
    }
    return 0;
}

// Small files of the other kinds and families.
int otherKinds(const fs::path& work) {
    return smallSamples(
        {
            {"small OpenDocument presentations", QUORVANE_BENCH_ODP},
            {"small word-processing packages",
             fs::path(QUORVANE_BENCH_DATA) / "ooxml/document.docx"},
            {"small spreadsheet packages", fs::path(QUORVANE_BENCH_DATA) / "ooxml/workbook.xlsx"},
            {"small compound-file documents", fs::path(QUORVANE_BENCH_DATA) / "cfb/word.doc"},
            {"small compound-file workbooks", fs::path(QUORVANE_BENCH_DATA) / "cfb/workbook.xls"},
        },
        work);
}

// Three custom properties (a text, a number and a yes/no) set on small files of each family:
// a part or section of their own is created in each, as for a file that had none.
int customProperties(const fs::path& work) {
    return smallSamples(
        {
            {"custom properties, small decks", QUORVANE_BENCH_DECK},
            {"custom properties, small OpenDocument presentations", QUORVANE_BENCH_ODP},
            {"custom properties, small compound-file documents",
             fs::path(QUORVANE_BENCH_DATA) / "cfb/word.doc"},
        },
        work,
        " --custom Client=Kestrine --custom-number Budget=1500.5 --custom-yesno Approved=yes");
}

// clean on small files of each family that carry something it takes out or sets back (an
// author, who saved them last, a revision), with the custom properties and the preview
// picture.
int cleanRate(const fs::path& work) {
    return smallSamples(
        {
            {"clean, small decks", QUORVANE_BENCH_DECK},
            {"clean, small OpenDocument presentations", QUORVANE_BENCH_ODP},
            {"clean, small compound-file documents",
             fs::path(QUORVANE_BENCH_DATA) / "cfb/word.doc"},
        },
        work, " --custom --thumbnail", "clean");
}

constexpr int kWriters = 8;
constexpr int kParallelRounds = 3;

// The tool's journal goes to a folder of the bench's own, not the user's.
std::string withOwnState(const fs::path& work, const std::string& command) {
    return "XDG_STATE_HOME=" + quoted((work / "state").string()) + " " + command;
}

// Per file, in seconds, of each way of saving, over the rounds; and the tool's CPU time.
struct Timings {
    std::map<std::string, std::vector<double>> seconds, cpu;

    void add(const std::string& label, double total, double cpuTotal = 0) {
        seconds[label].push_back(total / kSmallDecks);
        cpu[label].push_back(cpuTotal / kSmallDecks);
    }
    double rate(const std::string& label) const { return 1 / spreadOf(seconds.at(label)).median; }
    void print(const std::string& label) const {
        const Spread s = spreadOf(seconds.at(label));
        std::printf("  %-22s %8.0f files/s  (%.3f ms per file, %.3f–%.3f", label.c_str(),
                    1 / s.median, s.median * 1e3, s.low * 1e3, s.high * 1e3);
        const double cpuMs = spreadOf(cpu.at(label)).median * 1e3;
        if (cpuMs > 0)
            std::printf("; CPU %.3f ms", cpuMs);
        std::printf(")\n");
    }
};

// One speed-up against its target; when even plain writers with nothing else to do cannot
// reach the target on this disk, says so, with how much of their figure the tool reached.
void verdict(const char* what, double speedUp, double target, double writersSpeedUp) {
    std::printf("  %s %5.2fx the serial floor's files/s  (target >= %gx)  %s", what, speedUp,
                target, met(speedUp >= target));
    if (speedUp < target && writersSpeedUp < target)
        std::printf(
            ": out of reach on this disk, where %d plain writers reach %.2fx; the tool "
            "reaches %.0f%% of them",
            kWriters, writersSpeedUp, 100 * speedUp / writersSpeedUp);
    std::printf("\n");
}

// The floor, alone and with several writers, against set -j 8 with and without the journal
// and set -j 1, round by round on fresh decks. With `busy`, a competing writer shares the disk
// all along, so that each flush waits as it does on a disk that serves other work.
void parallelSavesOn(const fs::path& work, bool busy) {
    const fs::path sample = QUORVANE_BENCH_DECK;
    const std::string bytes = readAll(sample);
    const std::string tool = QUORVANE_PROPS_TOOL;
    std::optional<CompetingWriter> competing;
    if (busy)
        competing.emplace(work / "competing-writer");
    Timings t;
    const auto timeTool = [&](const std::string& label, const std::string& command) {
        const Run run = timed(command);
        t.add(label, run.seconds, run.cpuSeconds);
    };
    for (int round = 0; round < kParallelRounds; ++round) {
        auto files = makeDecks(work / "floor", sample, kSmallDecks);
        ::sync();
        const auto start = Clock::now();
        for (const fs::path& f : files)
            floorSave(f, bytes);
        t.add("serial floor", std::chrono::duration<double>(Clock::now() - start).count());
        files = makeDecks(work / "floor", sample, kSmallDecks);
        ::sync();
        t.add("floor, 8 writers", parallelFloor(files, bytes, kWriters));
        files = makeDecks(work / "tool", sample, kSmallDecks);
        ::sync();
        timeTool("-j 8 --no-journal", toolCommand(files, " -j 8"));
        ::sync();
        fs::remove_all(work / "state");
        timeTool("-j 8 journal",
                 withOwnState(work, withFiles(tool + " set -j 8 --author again", files)));
        ::sync();
        timeTool("-j 1 --no-journal", toolCommand(files, " -j 1"));
    }
    std::printf("%s: %d small decks (%s, %zu bytes), %d rounds, median:\n",
                busy ? "disk shared with a steady writer (4 MB written and flushed in a loop)"
                     : "quiet disk",
                kSmallDecks, sample.filename().c_str(), bytes.size(), kParallelRounds);
    for (const char* label : {"serial floor", "floor, 8 writers", "-j 8 --no-journal",
                              "-j 8 journal", "-j 1 --no-journal"})
        t.print(label);
    const double floor = t.rate("serial floor");
    const double writers = t.rate("floor, 8 writers") / floor;
    verdict("set -j 8 --no-journal:", t.rate("-j 8 --no-journal") / floor, 4, writers);
    verdict("set -j 8 with journal:", t.rate("-j 8 journal") / floor, 3, writers);
    const double serial = floor / t.rate("-j 1 --no-journal");
    std::printf(
        "  set -j 1:               %5.2fx the serial floor's time     (target <= 1.5x)  %s\n",
        serial, met(serial <= 1.5));
    std::fflush(stdout);
}

// `count` flat OpenDocument texts of about 60 MB each, near the size a flat file may have.
std::vector<fs::path> makeLargeFlatFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>";
    const std::string paragraph = "<text:p>" + std::string(4000, 'x') + "</text:p>\n";
    while (body.size() < (size_t{60} << 20))
        body += paragraph;
    body += "</office:text></office:body></office:document>\n";
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("large" + std::to_string(i) + ".fodt"));
        std::ofstream(files.back(), std::ios::binary) << body;
    }
    return files;
}

// Peak memory of a run: at -j 8 over small decks, and at -j 64 over large flat files, where
// the files in flight must stay within the tool's budget of bytes however many jobs there are.
void printPeakMemory(const fs::path& work, const std::vector<fs::path>& decks) {
    const std::string tool = QUORVANE_PROPS_TOOL;
    ::sync();
    const long peakKb =
        timed(withOwnState(work, withFiles(tool + " set -j 8 --author peak", decks))).peakKb;
    const double peakMb = static_cast<double>(peakKb) / 1024;
    std::printf("  peak memory at -j 8:    %5.1f MB                  (target < 64 MB)  %s\n",
                peakMb, met(peakMb < 64));
    constexpr int kLargeFlatFiles = 16;
    const auto large = makeLargeFlatFiles(work / "large-flat", kLargeFlatFiles);
    ::sync();
    const long largePeakKb =
        timed(withOwnState(work, withFiles(tool + " set -j 64 --author peak", large))).peakKb;
    const double largePeakMb = static_cast<double>(largePeakKb) / 1024;
    std::printf(
        "  peak memory at -j 64 over %d flat files of 60 MB: %.1f MB  (target < 640 MB)  %s\n",
        kLargeFlatFiles, largePeakMb, met(largePeakMb < 640));
    fs::remove_all(work / "large-flat");
}

// What saves on several files at once gain, on the quiet disk and on a busy one; then what
// does not depend on the disk's load: reading, memory and system calls.
int parallelSaves(const fs::path& work) {
    const fs::path sample = QUORVANE_BENCH_DECK;
    const std::string tool = QUORVANE_PROPS_TOOL;
    fs::create_directories(work);
    parallelSavesOn(work, false);
    parallelSavesOn(work, true);

    const auto files = makeDecks(work / "tool", sample, kSmallDecks);
    // exiftool's names for the eight in a package: Creator is the Author, Description the
    // Comments.
    const std::string exiftool =
        "exiftool -q -j -Title -Subject -Creator -Manager -Company "
        "-Category -Keywords -Description";
    // Without its zip reader (Archive::Zip) exiftool answers at once without looking inside a
    // package; a race against that would measure nothing.
    const bool exiftoolReads =
        testsupport::run(exiftool + " " + quoted(files.front().string()) + " 2>/dev/null")
            .out.find("\"Creator\": \"peak\"") != std::string::npos;
    Timings t;
    for (int round = 0; round < kParallelRounds; ++round) {
        t.add("show --json", timed(withFiles(tool + " show --json", files)).seconds);
        if (exiftoolReads)
            t.add("exiftool", timed(withFiles(exiftool, files)).seconds);
    }
    std::printf("reading the same %d decks, %d rounds, median:\n", kSmallDecks, kParallelRounds);
    t.print("show --json");
    if (exiftoolReads) {
        t.print("exiftool");
        const double show = t.rate("show --json") / t.rate("exiftool");
        std::printf("  show --json:            %5.1fx exiftool's files/s   (target >= 50x)   %s\n",
                    show, met(show >= 50));
    } else {
        std::printf(
            "  exiftool does not read the properties of these decks here (is Archive::Zip "
            "installed?): no comparison\n");
    }
    printPeakMemory(work, files);
    const auto calls = perDeck(
        [&](int n) { return toolCommand(makeDecks(work / "count", sample, n), " -j 1"); }, work);
    std::printf("  system calls per deck at -j 1: %.1f            (target <= 31)    %s\n",
                total(calls), met(total(calls) <= 31));
    for (const auto& [name, n] : calls)
        std::printf("    %-18s %5.1f\n", name.c_str(), n);
    fs::remove_all(work);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--floor")
        return floorOnly(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--memory") {
        try {
            const fs::path work = fs::absolute(argc > 2 ? fs::path(argv[2]) : "bench-work");
            printPeakMemory(work, makeDecks(work / "tool", QUORVANE_BENCH_DECK, kSmallDecks));
            fs::remove_all(work);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-bench: %s\n", e.what());
            return 1;
        }
    }
    if (argc > 1 && std::string(argv[1]) == "--parallel") {
        try {
            return parallelSaves(
                fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::path("bench-work")));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-bench: %s\n", e.what());
            return 1;
        }
    }
    if (argc > 1 && std::string(argv[1]) == "--kinds")
        return otherKinds(fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::path("bench-work")));
    if (argc > 1 && std::string(argv[1]) == "--custom")
        return customProperties(
            fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::path("bench-work")));
    if (argc > 1 && std::string(argv[1]) == "--clean")
        return cleanRate(fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::path("bench-work")));
    const fs::path work = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::path("bench-work"));
    const fs::path self = fs::read_symlink("/proc/self/exe");
    try {
        fs::create_directories(work);
        const fs::path sample = QUORVANE_BENCH_DECK;
        const std::string bytes = readAll(sample);
        const long smallPeak = smallFiles("small decks", sample, work);

        // System calls per deck.
        const auto decksFor = [&](const char* name, int n) {
            return makeDecks(work / name, sample, n);
        };
        const auto toolCalls =
            perDeck([&](int n) { return toolCommand(decksFor("count-tool", n)); }, work);
        const auto floorCalls = perDeck(
            [&](int n) {
                std::string command = quoted(self.string()) + " --floor";
                for (const fs::path& f : decksFor("count-floor", n)) {
                    command += ' ';
                    command += quoted(f.string());
                }
                return command;
            },
            work);
        double toolTotal = 0, floorTotal = 0;
        std::printf("system calls per small deck (strace -c -f, %d decks less %d):\n",
                    kCountedDecks, kCountedDecks / 2);
        std::map<std::string, std::pair<double, double>> both;
        for (const auto& [name, n] : toolCalls) {
            both[name].first = n;
            toolTotal += n;
        }
        for (const auto& [name, n] : floorCalls) {
            both[name].second = n;
            floorTotal += n;
        }
        std::printf("  %-18s %8s %8s\n", "call", "tool", "floor");
        for (const auto& [name, n] : both)
            std::printf("  %-18s %8.1f %8.1f\n", name.c_str(), n.first, n.second);
        std::printf("  %-18s %8.1f %8.1f   beyond the floor: %.1f (target <= 25)\n", "total",
                    toolTotal, floorTotal, toolTotal - floorTotal);

        // The large deck against a plain copy and sync.
        const fs::path large = makeLargeDeck(work);
        std::vector<double> largeTimes, copyTimes;
        long largePeak = 0;
        for (int round = 0; round < kLargeRounds; ++round) {
            const fs::path deck = work / "large.pptx", copy = work / "large-copy.pptx";
            fs::remove(copy);
            fs::copy_file(large, deck, fs::copy_options::overwrite_existing);
            ::sync();
            const Run run = timed(toolCommand({deck}));
            largeTimes.push_back(run.seconds);
            largePeak = std::max(largePeak, run.peakKb);
            copyTimes.push_back(timed("cp --reflink=never " + quoted(large.string()) + " " +
                                      quoted(copy.string()) + " && sync")
                                    .seconds);
        }
        const Spread largeSpread = spreadOf(largeTimes), copySpread = spreadOf(copyTimes);
        std::printf("large deck (%.1f MB, %d rounds):\n",
                    static_cast<double>(fs::file_size(large)) / 1e6, kLargeRounds);
        std::printf("  quorvane-props set:             %s\n",
                    describe(largeSpread, 1, "s").c_str());
        std::printf("  cp --reflink=never + sync:      %s\n", describe(copySpread, 1, "s").c_str());
        std::printf("  ratio (median):                 %.2fx   (target <= 1.2x)\n",
                    largeSpread.median / copySpread.median);
        std::printf(
            "peak resident memory of the tool: %.1f MB over 1,000 small decks, %.1f MB "
            "for the large deck\n",
            static_cast<double>(smallPeak) / 1024, static_cast<double>(largePeak) / 1024);
        fs::remove_all(work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
