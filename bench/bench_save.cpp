// Prints how fast presentations are opened, given all eight properties and saved, beside the
// same files copied with cp's system call and fsync'd, and the peak resident memory.
//
//   quorvane-bench [WORK_FOLDER]
//
// The work folder (default: ./bench-work) should be on the disk that matters: a save is
// dominated by its fsync.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "engine/runtime_error.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One row of the table: a sample file, and how many copies of it one round processes.
struct Workload {
    std::string label;
    std::function<fs::path(const fs::path& folder)> makeSample;
    int copies;
};

fs::path fixture(const char* name) {
    return fs::path(QUORVANE_BENCH_DATA) / name;
}

// A deck of at least 200 MB: the small deck plus incompressible media, stored.
fs::path makeLargeDeck(const fs::path& folder) {
    fs::path out = folder / "large.pptx";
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
    const std::string command = std::string(QUORVANE_BENCH_PYTHON) + " -c \"" + script + "\" '" +
                                fixture("deck.pptx").string() + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("could not generate the large deck");
    return out;
}

// A .ppt of at least 200 MB: the small deck's streams plus a stored filler stream.
fs::path makeLargePpt(const fs::path& folder) {
    fs::path out = folder / "large.ppt";
    if (!fs::exists(out) &&
        std::system((std::string(QUORVANE_BENCH_PYTHON) + " '" + QUORVANE_BENCH_CFB_DATA +
                     "/make_fixtures.py' --large '" + out.string() + "'")
                        .c_str()) != 0)
        throw std::runtime_error("could not generate the large .ppt");
    return out;
}

// What `cp` does (copy_file_range), followed by fsync: the floor for a safe rewrite.
void copyAndSync(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        throw std::runtime_error("cannot copy " + from.string());
    while (::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) {
    }
    ::fsync(out);
    ::close(in);
    ::close(out);
}

void setAllAndSave(const fs::path& file) {
    auto doc = engine::openDocument(file);
    for (engine::Property p : engine::kAllProperties)
        doc->setProperty(p, std::string(engine::propertyName(p)) + " — benchmark ✓");
    doc->save(std::chrono::system_clock::now());
}

double secondsFor(const std::vector<fs::path>& files,
                  const std::function<void(const fs::path&)>& work) {
    auto start = Clock::now();
    for (const fs::path& f : files)
        work(f);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("bench-work");
    fs::create_directories(work);
    // Compound-file (.ppt) rows join this table with a sample of their own.
    const std::vector<Workload> workloads = {
        {"small .pptx", [](const fs::path&) { return fixture("deck.pptx"); }, 300},
        {"large .pptx", makeLargeDeck, 1},
        {"small .ppt",
         [](const fs::path&) { return fs::path(QUORVANE_BENCH_CFB_DATA) / "deck.ppt"; }, 300},
        {"large .ppt", makeLargePpt, 1},
    };
    constexpr int kRounds = 3;

    std::printf("%-14s %10s %7s %14s %14s %8s\n", "workload", "size", "files", "engine s/file",
                "cp+fsync s/file", "ratio");
    try {
        for (const Workload& w : workloads) {
            const fs::path sample = w.makeSample(work);
            std::vector<fs::path> files, copies;
            const auto numbered = [&](char prefix, int i) {
                std::string name(1, prefix);
                name += std::to_string(i);
                name += sample.extension().string();
                return work / name;
            };
            for (int i = 0; i < w.copies; ++i) {
                files.push_back(numbered('e', i));
                copies.push_back(numbered('c', i));
            }
            std::vector<double> engine, baseline;
            for (int round = 0; round < kRounds; ++round) {
                for (const fs::path& f : files)
                    fs::copy_file(sample, f, fs::copy_options::overwrite_existing);
                ::sync();
                engine.push_back(secondsFor(files, setAllAndSave));
                baseline.push_back(
                    secondsFor(copies, [&](const fs::path& to) { copyAndSync(sample, to); }));
            }
            std::sort(engine.begin(), engine.end());
            std::sort(baseline.begin(), baseline.end());
            const double e = engine[kRounds / 2] / w.copies;
            const double b = baseline[kRounds / 2] / w.copies;
            std::printf("%-14s %8.1f MB %7d %14.5f %14.5f %7.2fx\n", w.label.c_str(),
                        static_cast<double>(fs::file_size(sample)) / 1e6, w.copies, e, b, e / b);
            if (w.copies > 1)
                std::printf("%-14s %10s %7s %11.0f f/s %11.0f f/s\n", "", "", "", 1 / e, 1 / b);
            for (const fs::path& f : files)
                fs::remove(f);
            for (const fs::path& f : copies)
                fs::remove(f);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-bench: %s\n", e.what());
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
