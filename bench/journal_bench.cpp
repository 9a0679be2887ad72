// Prints what the journal costs: quorvane-props set on 1,000 small decks, with the journal and
// with --no-journal, in alternating rounds, and how many flushes each mode makes per file.
//
//   quorvane-journal-bench [WORK_FOLDER] [ROUNDS]
//
// Run it niced on the disk that matters; a save is dominated by its flushes.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDecks = 1000;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One set over every deck; returns the seconds it took.
double runSet(const fs::path& folder, bool journal, int round, const std::string& prefix = {}) {
    std::string command = prefix + quoted(QUORVANE_BENCH_TOOL) + " set --author " +
                          quoted("round " + std::to_string(round)) +
                          (journal ? "" : " --no-journal") + " " + quoted(folder.string()) +
                          "/decks/*.pptx > /dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0)
        throw std::runtime_error("quorvane-props set failed");
    return seconds;
}

// fsync and fdatasync calls of one set over every deck, counted by strace.
long flushes(const fs::path& folder, bool journal) {
    const fs::path log = folder / "strace.txt";
    // A value of its own, so that every deck really changes.
    runSet(folder, journal, journal ? -1 : -2,
           "strace -f -c -e trace=fsync,fdatasync -o " + quoted(log.string()) + " ");
    std::ifstream in(log);
    std::string line;
    long total = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        if (words.size() >= 5 && (words.back() == "fsync" || words.back() == "fdatasync"))
            total += std::stol(words[3]);
    }
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::absolute(argc > 1 ? argv[1] : "journal-bench-work");
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    fs::remove_all(folder);
    fs::create_directories(folder / "decks");
    for (int i = 0; i < kDecks; ++i)
        fs::copy_file(fs::path(QUORVANE_BENCH_DATA) / "deck.pptx",
                      folder / "decks" / ("deck" + std::to_string(i) + ".pptx"));
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);

    std::printf("quorvane-props set --author on %d small decks (%ju bytes each), %d rounds\n",
                kDecks, static_cast<uintmax_t>(fs::file_size(folder / "decks/deck0.pptx")), rounds);
    std::printf("%-6s %16s %16s %8s\n", "round", "journal ms/file", "none ms/file", "ratio");
    std::vector<double> with, without, ratios;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which mode goes first, so that neither always meets a warmer cache.
        double a = 0, b = 0;
        if (r % 2 == 0) {
            a = runSet(folder, true, 2 * r);
            b = runSet(folder, false, 2 * r + 1);
        } else {
            b = runSet(folder, false, 2 * r);
            a = runSet(folder, true, 2 * r + 1);
        }
        with.push_back(1000 * a / kDecks);
        without.push_back(1000 * b / kDecks);
        ratios.push_back(a / b);
        std::printf("%-6d %16.3f %16.3f %8.2f\n", r + 1, with.back(), without.back(),
                    ratios.back());
    }
    auto spread = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    std::printf("median %16.3f %16.3f %8.2f\n", median(with), median(without), median(ratios));
    std::printf("spread %16.3f %16.3f %8.2f\n", spread(with), spread(without), spread(ratios));
    const long withFlushes = flushes(folder, true);
    const long withoutFlushes = flushes(folder, false);
    std::printf("flushes per file: journal %.3f, none %.3f, the journal's own %.3f\n",
                double(withFlushes) / kDecks, double(withoutFlushes) / kDecks,
                double(withFlushes - withoutFlushes) / kDecks);
    fs::remove_all(folder);
    return 0;
}
