#include <gtest/gtest.h>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/core/errors.h"
#include "engine/formats/formats.h"
#include "engine_test_support.h"

using namespace testsupport;

namespace fs = std::filesystem;

namespace {

// The reader's "section FMTID property N" list of a stream's UTF-16 strings, by section.
std::map<std::string, std::set<std::string>> utf16BySection(const std::string& json) {
    std::map<std::string, std::set<std::string>> out;
    const nlohmann::json list = nlohmann::json::parse(json);
    if (!list.is_array())
        return out;
    for (const auto& entry : list) {
        const std::string label = entry.get<std::string>();
        out[label.substr(0, label.find(" property "))].insert(label);
    }
    return out;
}

bool isCompoundPresentation(const fs::path& p) {
    std::string ext = p.extension().string();
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ppt" || ext == ".pps" || ext == ".pot";
}

// INDEX.tsv's cells per file path, relative to the corpus.
std::map<std::string, std::vector<std::string>> readIndex(const fs::path& corpus) {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(corpus / "INDEX.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() > 11)
            out[cells[1]] = cells;
    }
    return out;
}

// Whether the refusal is one the file itself justifies, judged from the corpus index and,
// for the CurrentUser encryption token, from the stream as olefile reads it.
bool justified(const engine::FormatError& e, const fs::path& file,
               const std::vector<std::string>& row) {
    auto cell = [&](size_t i) { return i < row.size() ? row[i] : std::string(); };
    switch (e.code()) {
        case engine::Error::Encrypted: {
            if (!cell(11).empty() && cell(11) != "no")
                return true;
            std::string token =
                output(quoted(QUORVANE_PYTHON) + " -c " +
                       quoted("import sys,struct; sys.path.append('/usr/lib/python3/"
                              "dist-packages'); import olefile; "
                              "d=olefile.OleFileIO(sys.argv[1]).openstream('Current "
                              "User').read(); print(hex(struct.unpack_from('<I',d,12)"
                              "[0]))") +
                       " " + quoted(file.string()));
            return token == "0xf3d1c4df\n";
        }
        case engine::Error::Damaged:  // fuzzer-made files, or ones `file` cannot read either
            return file.filename().string().find("clusterfuzz") != std::string::npos ||
                   cell(4).find("Cannot read") != std::string::npos;
        case engine::Error::TooOld:
            return cell(19).find("no \"PowerPoint Document\" stream") != std::string::npos;
        default:
            return false;
    }
}

}  // namespace

// Every compound-file presentation of the shared corpus either takes all eight properties
// with every other stream unchanged, or is refused for a reason of its own and left as it was.
TEST(CfbCorpus, RoundTripsOrRefusesEveryFile) {
    const fs::path corpus = QUORVANE_CORPUS;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "skipped: no corpus at " << corpus.string();
    const auto index = readIndex(corpus);
    const std::map<engine::Property, std::string> values = {
        {engine::Property::Title, "Corpus title ünïcödé"},
        {engine::Property::Subject, "Тема"},
        {engine::Property::Author, "作者"},
        {engine::Property::Manager, "Менеджер 😀"},
        {engine::Property::Company, "Company & Co"},
        {engine::Property::Category, "Catégorie"},
        {engine::Property::Keywords, "k1 k2"},
        {engine::Property::Comments, "Ελληνικά"},
    };
    std::map<std::string, int> tally;
    for (const auto& item : fs::recursive_directory_iterator(corpus)) {
        if (!item.is_regular_file() || !isCompoundPresentation(item.path()))
            continue;
        const std::string relative = fs::relative(item.path(), corpus).string();
        SCOPED_TRACE(relative);
        ScratchFolder dir{"cfb"};
        auto file = dir.copy(item.path());
        try {
            auto doc = engine::openDocument(file.string());
            for (const auto& [p, v] : values)
                doc->setProperty(p, v);
            doc->save(std::chrono::system_clock::now());
        } catch (const engine::FormatError& e) {
            ++tally[std::string("refused: ") + e.what()];
            std::cout << "  refused " << relative << ": " << e.what() << "\n";
            EXPECT_EQ(readAll(file), readAll(item.path()));
            auto row = index.find(relative);
            EXPECT_TRUE(justified(e, item.path(),
                                  row != index.end() ? row->second : std::vector<std::string>{}))
                << e.what();
            continue;
        }
        ++tally["saved"];
        for (const auto& [p, v] : values)
            EXPECT_EQ(oleField(file, "properties." + std::string(engine::propertyName(p))), v);
        // Properties we did not set read the same, also where their section was re-encoded:
        // the file's history, and every other.
        EXPECT_EQ(oleField(file, "history"), oleField(item.path(), "history"));
        EXPECT_EQ(oleField(file, "others"), oleField(item.path(), "others"));
        // Every string of every section is in that section's code page, by a reader that
        // walks each value by its type on its own. UTF-16 values are those the file had, and
        // new text only in a section that held UTF-16 already (one without a code page, whose
        // readers know no other way to read it).
        for (const char* stream : {"SummaryInformation", "DocumentSummaryInformation"}) {
            const std::string field = std::string("streams.\x05") + stream;
            EXPECT_EQ(oleField(file, field + ".string_problems"), "[]") << stream;
            const auto before = utf16BySection(oleField(item.path(), field + ".utf16_strings"));
            for (const auto& [section, strings] :
                 utf16BySection(oleField(file, field + ".utf16_strings"))) {
                const auto had = before.find(section);
                ASSERT_NE(had, before.end()) << stream << ": UTF-16 text new in " << section;
                EXPECT_TRUE(std::ranges::includes(strings, had->second))
                    << stream << " " << section;
            }
        }
        std::string changed = oleChangedStreams(item.path(), file);
        EXPECT_TRUE(changed == "DocumentSummaryInformation SummaryInformation" ||
                    changed == "SummaryInformation")
            << changed;
    }
    std::cout << "Compound-file corpus tally:\n";
    for (const auto& [outcome, count] : tally)
        std::cout << "  " << count << "  " << outcome << "\n";
}
