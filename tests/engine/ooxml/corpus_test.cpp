/*
 * Runs the engine over each presentation-family file that the shared corpus index lists, and
 * requires each to either save or be refused for a cause its own index row backs. The header row
 * maps column names to positions, so each later row is read by name. On a save, every main
 * property must come back with its marked text. The independent reader must then find nothing
 * removed or reordered, and nothing changed beyond the property parts and, when a part was added,
 * the registry parts. On a refusal the copy must stay byte-identical; outcomes are tallied and
 * printed, and at least one file must save.
 */
#include <chrono>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "engine/core/errors.h"
#include "engine/formats/formats.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Error;
using engine::Property;

namespace {

// Splits on every separator, so "a\t\tb" gives a, empty, b; std::getline yields no field after a
// final separator or for an empty line, so "a\t" gives only a.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, sep))
        fields.push_back(field);
    return fields;
}

// Every zip-family file of the shared corpus either takes all eight properties with everything
// else unchanged, or is refused for a reason that its index entry confirms and stays as it was.
class Corpus : public OoxmlFolderTest {};

TEST_F(Corpus, EveryZipFamilyFileSavesOrIsRightlyRefused) {
    const fs::path corpus = QUORVANE_CORPUS;
    // Without the index the test is skipped rather than failed.
    if (!fs::exists(corpus / "INDEX.tsv"))
        GTEST_SKIP() << "skipped: no corpus at " << corpus.string();
    std::ifstream index(corpus / "INDEX.tsv");
    std::string line;
    std::getline(index, line);
    std::map<std::string, size_t> column;
    for (const std::string& name : split(line, '\t'))
        column.emplace(name, column.size());

    const std::set<std::string> family = {"pptx", "pptm", "ppsx", "ppsm", "potx", "potm"};
    std::map<std::string, int> tally;
    while (std::getline(index, line)) {
        auto row = split(line, '\t');
        // Pads a row whose trailing empty fields split dropped, so every column index is in range.
        row.resize(column.size());
        if (!family.count(row[column["ext"]]))
            continue;
        const std::string rel = row[column["path"]];
        const std::string notes = row[column["notes"]];
        // Edits go to a copy; the corpus file stays untouched and is the baseline for the compare.
        fs::path file = copy(corpus / rel, "file." + row[column["ext"]]);
        const std::string before = readAll(file);
        try {
            auto doc = engine::openDocument(file);
            for (Property p : engine::kMainProperties)
                doc->setProperty(p, std::string(engine::propertyName(p)) + " ünï ✓ 中");
            doc->save(std::chrono::system_clock::now());
            auto r = ooxmlReader("--compare " + (corpus / rel).string() + " " + file.string());
            for (Property p : engine::kMainProperties)
                EXPECT_EQ(r[std::string(engine::propertyName(p))],
                          std::string(engine::propertyName(p)) + " ünï ✓ 中")
                    << rel;
            EXPECT_EQ(r["removed"], "") << rel;
            EXPECT_EQ(r["order_kept"], "1") << rel;
            EXPECT_EQ(r["comment_kept"], "1") << rel;
            // An empty changed list splits to no names and passes; the two registry parts may
            // change only when the save added a part.
            for (const std::string& name : split(r["changed"], ',')) {
                bool property = name == r["core_part"] || name == r["app_part"];
                bool registry =
                    !r["added"].empty() && (name == "[Content_Types].xml" || name == "_rels/.rels");
                EXPECT_TRUE(property || registry) << rel << " changed " << name;
            }
            ++tally["saved"];
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(readAll(file), before) << rel;
            bool justified = false;
            switch (e.code()) {
                case Error::Signed:
                    justified = notes.find("has-xmlsignatures") != std::string::npos;
                    break;
                case Error::Damaged:
                case Error::UnknownFormat:
                    justified =
                        row[column["container_check"]].find("unzip-t-ok") == std::string::npos;
                    break;
                case Error::Encrypted:
                    justified = row[column["encrypted"]] == "yes";
                    break;
                default:
                    break;
            }
            EXPECT_TRUE(justified) << rel << " refused: " << e.description();
            // Keyed by the numeric error code; std::map prints the keys in sorted order.
            ++tally["refused (" + std::to_string(static_cast<int>(e.code())) + ")"];
        }
    }
    std::cout << "[ corpus   ] zip-family files:";
    for (const auto& [outcome, count] : tally)
        std::cout << " " << outcome << " " << count << ";";
    std::cout << std::endl;
    EXPECT_GT(tally["saved"], 0);
}

}  // namespace
