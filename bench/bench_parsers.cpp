// Prints how long `show` (open and read every property) and `set` (open, set the Title, save)
// take on packages built to make a parser slow: a core properties part whose root carries N
// attributes before its namespace declarations and N children that are titles in another
// namespace, and a package relationships
// part holding 60,000 relationships without one to the core properties, so that a save must
// pick a fresh Id.
//
//   quorvane-bench-parsers [WORK_FOLDER]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/core/runtime_error.h"
#include "engine/formats/formats.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The small deck with one part replaced by generated text (or left out).
fs::path makeSample(const fs::path& folder, const std::string& label, const std::string& part,
                    const std::string& pythonText) {
    const fs::path out = folder / (label + ".pptx");
    const std::string script =
        "import sys,zipfile\n"
        "src=zipfile.ZipFile(sys.argv[1]); "
        "dst=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED)\n"
        "part=sys.argv[3]; n=int(sys.argv[4])\n"
        "text=" +
        pythonText +
        "\n"
        "for i in src.infolist():\n"
        "  dst.writestr(i.filename, text if i.filename==part else src.read(i))\n"
        "dst.close()\n";
    const std::string command = std::string(QUORVANE_BENCH_PYTHON) + " -c \"" + script + "\" '" +
                                QUORVANE_BENCH_DATA + "/deck.pptx' '" + out.string() + "' '" +
                                part + "' " + label.substr(label.rfind('-') + 1);
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("could not generate " + out.string());
    return out;
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path("bench-work");
    fs::create_directories(work);
    // Python expressions, with n the size: attributes first, so that every namespace lookup
    // that scans them pays for all of them.
    const std::string attributesAndChildren =
        "'<cp:coreProperties '+' '.join('a%d=\\\"\\\"'%k for k in range(n))+"
        "' xmlns:cp=\\\"http://schemas.openxmlformats.org/package/2006/metadata/"
        "core-properties\\\" xmlns:dc=\\\"http://purl.org/dc/elements/1.1/\\\" "
        "xmlns:o=\\\"urn:other\\\">'+'<o:title/>'*n+'<dc:title>t</dc:title></cp:coreProperties>'";
    const std::string relationships =
        "'<Relationships xmlns=\\\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\\\">'+''.join('<Relationship Id=\\\"rId%d\\\" Type=\\\"urn:x\\\" "
        "Target=\\\"x%d.xml\\\"/>'%(k,k) for k in range(1,n))+"
        "'<Relationship Id=\\\"main\\\" Type=\\\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/relationships/officeDocument\\\" "
        "Target=\\\"ppt/presentation.xml\\\"/></Relationships>'";
    struct Row {
        std::string label, part, text;
    };
    const Row rows[] = {
        {"attributes-50000", "docProps/core.xml", attributesAndChildren},
        {"attributes-100000", "docProps/core.xml", attributesAndChildren},
        {"relationships-60000", "_rels/.rels", relationships},
    };
    std::printf("%-22s %10s %10s %10s\n", "input", "size", "show s", "set s");
    for (const Row& row : rows) {
        try {
            const fs::path sample = makeSample(work, row.label, row.part, row.text);
            auto start = Clock::now();
            std::string outcome;
            try {
                auto doc = engine::openDocument(sample);
                for (engine::Property p : engine::kMainProperties)
                    (void)doc->property(p);
            } catch (const engine::RuntimeError& e) {
                outcome = std::string(" show refused: ") + e.what();
            }
            const double show = seconds(start);
            start = Clock::now();
            try {
                auto doc = engine::openDocument(sample);
                doc->setProperty(engine::Property::Title, "benchmark");
                doc->save(std::chrono::system_clock::now());
            } catch (const engine::RuntimeError& e) {
                outcome += std::string(" set refused: ") + e.what();
            }
            std::printf("%-22s %7.0f KB %10.3f %10.3f%s\n", row.label.c_str(),
                        static_cast<double>(fs::file_size(sample)) / 1e3, show, seconds(start),
                        outcome.c_str());
            fs::remove(sample);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-bench-parsers: %s\n", e.what());
            return 1;
        }
    }
    return 0;
}
