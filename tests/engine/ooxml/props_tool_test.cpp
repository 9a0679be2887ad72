/*
 * Runs the props command-line tool as a shell command, sending its standard error to a file in the
 * test's folder, and checks the files it changed through the independent reader. The status is 1
 * when a file is refused, 2 for a usage error and 0 for help.
 */
#include "ooxml_test_support.h"

using namespace ooxml_test;

namespace {

class PropsTool : public TempFolder {
  protected:
    Outcome props(const std::string& args) {
        // Each call overwrites stderr.txt, so errors() reads only the latest run.
        return run(std::string(QUORVANE_PROPS_TOOL) + " " + args + " 2>" +
                   quoted((folder_ / "stderr.txt").string()));
    }
    std::string errors() { return readAll(folder_ / "stderr.txt"); }
};

TEST_F(PropsTool, SetsOnlyTheNamedPropertiesAndGoesOnAfterAFailure) {
    fs::path good = fixture("deck.pptx");
    fs::path bad = fixture("signed.pptx");
    // The space in the copy's name also tests how file names are quoted for the shell.
    fs::path other = copy(fs::path(QUORVANE_OOXML_DATA) / "deck.pptx", "Q3 review.pptx");
    Outcome r = props("set --title-from-filename --company 'Ä & Co' " + quoted(good) + " " +
                      quoted(bad) + " " + quoted(other));
    // The signed file fails with status 1, yet the file named after it is still saved.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errors(), bad.string() +
                            ": the presentation is digitally signed, and changing it would "
                            "break the signature\n");
    auto props1 = reader(quoted(other.string()));
    // --title-from-filename takes the whole file name, extension included.
    EXPECT_EQ(props1["Title"], "Q3 review.pptx");
    EXPECT_EQ(props1["Company"], "Ä & Co");
    EXPECT_EQ(props1["Author"], "Ada Lovelace") << "not named, not written";
    EXPECT_EQ(reader(quoted(good.string()))["Title"], "deck.pptx");
}

TEST_F(PropsTool, ShowsJsonThatAJsonReaderAccepts) {
    fs::path file = fixture("own-prefixes.pptx");
    Outcome r = props("show --json " + quoted(file));
    ASSERT_EQ(r.status, 0);
    // The output is written to a file so that Python's json module parses it; the Comments value
    // must keep its CR LF.
    std::ofstream(folder_ / "out.json") << r.out;
    Outcome check = run(std::string(QUORVANE_PYTHON) +
                        " -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                        "print(d[0][\"Title\"], d[0][\"Comments\"] == \"one\\r\\ntwo\")' " +
                        quoted((folder_ / "out.json").string()));
    EXPECT_EQ(check.out, "ABC True\n");
}

TEST_F(PropsTool, UsageErrorsExitWithTwo) {
    // An unknown command, a missing file or value, two title options together, a set option given
    // to show, or no arguments at all.
    const char* cases[] = {"",
                           "frobnicate x.pptx",
                           "set x.pptx",
                           "set --title",
                           "set --title T --title-from-filename x.pptx",
                           "show --title T x.pptx",
                           "show"};
    for (const char* args : cases)
        EXPECT_EQ(props(args).status, 2) << args;
    Outcome help = props("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"show [--json]", "--title-from-filename", "Exit status", "FILE: reason"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

}  // namespace
