// quorvane-props: shows or sets the built-in properties of office documents from a script,
// lists the runs that changed files, and undoes them.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <clocale>
#include <iostream>
#include <string>
#include <string_view>

#include "commands.h"
#include "engine/core/translation.h"
#include "report.h"
#include "usage_errors.h"

namespace {

using engine::_;
using engine::N_;
using props::usageError;

// The help, a paragraph at a time: each is one text for translators, who keep its layout
// (options at the left, their descriptions indented) and every option as it is.
constexpr const char* kUsage[] = {
    N_("Usage:\n"
       "  quorvane-props show [--json] [FILES] FILE...\n"
       "  quorvane-props show --csv [FILES] FILE...\n"
       "  quorvane-props set [--title T | --title-from-filename] [--subject S] [--author A]\n"
       "                     [--manager M] [--company C] [--category C] [--keywords K]\n"
       "                     [--comments C] [OTHER...] [CUSTOM...] [--keep-dates]\n"
       "                     [--dry-run] [--no-journal] [-j N] [FILES] FILE...\n"
       "  quorvane-props set (--csv TABLE | --json TABLE) [--empty-clears] [--dry-run]\n"
       "                     [--no-journal] [-j N] [property options for every file]\n"
       "  quorvane-props clean [--keep NAME]... [--custom] [--dates DATE] [--thumbnail]\n"
       "                       [--dry-run] [--no-journal] [-j N] [FILES] FILE...\n"
       "  quorvane-props history [--json]\n"
       "  quorvane-props undo [--dry-run] [RUN] [-j N]\n"
       "  quorvane-props --help | --version\n"),
    N_("OTHER, for set: the other built-in properties\n"
       "  --last-saved-by NAME   --revision TEXT   --status TEXT   --language TAG\n"
       "  --identifier TEXT      --doc-version TEXT   --template PATH   --hyperlink-base URL\n"
       "  --created DATE   --modified DATE   --last-printed DATE   (ISO 8601, in UTC to the\n"
       "                         second; an empty DATE takes the date out)\n"
       "  --editing-time MINUTES  whole minutes\n"
       "  --keep-dates           leaves the last-saved date as it was; by default a save moves\n"
       "                         it to now, as an office suite does, unless --modified sets it\n"
       "Where they are kept, per family (zip package / compound file / OpenDocument):\n"
       "  Last saved by   cp:lastModifiedBy / 8 / dc:creator\n"
       "  Revision        cp:revision / 9 / meta:editing-cycles (a whole number)\n"
       "  Created         dcterms:created / 12 / meta:creation-date\n"
       "  Last saved      dcterms:modified / 13 / dc:date\n"
       "  Last printed    cp:lastPrinted / 11 / meta:print-date\n"
       "  Status          cp:contentStatus / 0x1B / \"OOXMLCorePropertyContentStatus\"\n"
       "  Language        dc:language / 0x1C / dc:language\n"
       "  Identifier      dc:identifier / - / \"OOXMLCorePropertyIdentifier\"\n"
       "  Version         cp:version / 0x1D / \"OOXMLCorePropertyVersion\"\n"
       "  Template        Template (app.xml) / 7 / meta:template\n"
       "  Hyperlink base  HyperlinkBase (app.xml) / _PID_LINKBASE / -\n"
       "  Editing time    TotalTime (app.xml) / 10 / meta:editing-duration\n"
       "  Application     Application (app.xml) / 18 / meta:generator (shown, never set)\n"
       "Numbers are the summary information's property ids, 0x1B to 0x1D those of the document\n"
       "summary information; names in quotes are meta:user-defined entries. Setting a property\n"
       "where the family has no place for it (-) is refused for that file, and the run goes on.\n"
       "show prints the eight, then the others the file holds; --json and --csv give every one,\n"
       "and set --csv / --json read them back (Application, like Kind, is read past).\n"),
    N_("clean    takes personal data out of the property parts, in place, with the same safe\n"
       "         save, journal and undo as set: it removes Author, Last saved by, Manager,\n"
       "         Company, Template, Hyperlink base and Last printed (in OpenDocument files with\n"
       "         meta:printed-by), and sets Revision back to 1 and Editing time to 0 where the\n"
       "         file has them. Nothing outside the property parts is touched, nor anything an\n"
       "         office suite requires (the application's version, say).\n"
       "  --keep NAME   keeps that one (repeatable): author, last-saved-by, manager, company,\n"
       "                template, hyperlink-base, last-printed, revision or editing-time\n"
       "  --custom      also removes every custom property\n"
       "  --dates DATE  sets Created and Last saved to DATE; without it, clean leaves every\n"
       "                date as it was\n"
       "  --thumbnail   also removes the preview picture (the package's thumbnail part, the\n"
       "                OpenDocument Thumbnails/ entry, the compound file's thumbnail property)\n"
       "  --dry-run     lists, per file, what would go\n"),
    N_("CUSTOM, for set (each repeatable):\n"
       "  --custom NAME=VALUE          a custom property holding text\n"
       "  --custom-number NAME=NUMBER  a number (42, -0.5, 1e6)\n"
       "  --custom-date NAME=DATE      a date in ISO 8601, in UTC to the second\n"
       "                               (2026-12-24T09:30:00Z; a date alone is midnight UTC)\n"
       "  --custom-yesno NAME=YESNO    yes/no (yes, no, true, false, 1, 0)\n"
       "  --remove-custom NAME         takes the custom property out of the file\n"),
    N_("FILES, for show, set and clean:\n"
       "  -r, --recursive      walk the folders among the files: each folder's files in name\n"
       "                       order, then those of its subfolders, level by level. Links to\n"
       "                       folders are not followed, and other file systems (mount points)\n"
       "                       are not entered.\n"
       "  --ext EXT            the extensions a walk takes (repeatable; default: every one above)\n"
       "  --cross-file-systems enter mount points during a walk\n"
       "  --files-from LIST    also take the names in the file LIST (\"-\": standard input), one\n"
       "                       per line\n"
       "  -0, --null           the names in LIST end with a NUL byte instead, so that any name\n"
       "                       can be given: find ... -print0 | quorvane-props set -0 --files-from "
       "-\n"),
    N_("Shows or sets the built-in document properties (Title, Subject, Author, Manager, Company,\n"
       "Category, Keywords, Comments) of office documents of three families and four kinds:\n"
       "  presentations  .pptx .pptm .ppsx .ppsm .potx .potm  .ppt .pps .pot  .odp .otp .fodp\n"
       "  text           .docx .docm .dotx .dotm              .doc .dot       .odt .ott .fodt\n"
       "  spreadsheets   .xlsx .xlsm .xltx .xltm .xlsb        .xls .xlt       .ods .ots .fods\n"
       "  drawings                                                            .odg .otg .fodg\n"
       "Files are recognised by their content, not their name.\n"
       "In OpenDocument files: Title dc:title, Subject dc:subject, Author meta:initial-creator,\n"
       "Comments dc:description, Keywords one meta:keyword each (shown joined with \", \", set "
       "split\n"
       "at commas and trimmed), Manager and Company meta:user-defined \"Manager\" and "
       "\"Company\",\n"
       "Category meta:user-defined \"OOXMLCorePropertyCategory\" (or \"Category\" where the file "
       "has\n"
       "that one).\n"
       "Custom properties (name, type, value) are kept in docProps/custom.xml of zip packages, in\n"
       "the user-defined section of compound files' document summary information, and in\n"
       "meta:user-defined entries of OpenDocument files (all but those that hold the eight). "
       "Their\n"
       "names compare without case; a name is at most 255 characters, and text in zip packages "
       "and\n"
       "compound files at most 255. A type Quorvane does not write (a currency, a blob, a value\n"
       "linked to content) is shown with the file's name for it and kept as it is.\n"),
    N_("show     prints the eight properties of each file, then its custom properties with their\n"
       "         types. --json prints one JSON array of objects with the keys \"SourceFile\", "
       "\"Kind\",\n"
       "         the property names and \"Custom\" (per name, its \"type\" and \"value\"); --csv "
       "prints a\n"
       "         table with a SourceFile column, a Kind column (presentation, text, spreadsheet,\n"
       "         drawing), one column per property, then one per custom property of any of the "
       "files,\n"
       "         \"Custom:NAME\", with its type where it is not text, as in Custom:Budget "
       "(number);\n"
       "         RFC 4180, CRLF line ends. A cell that starts with = + - @ TAB CR or ' gets a '\n"
       "         in front, so that a spreadsheet keeps it text (import every column as text),\n"
       "         and set --csv takes it off again.\n"
       "set      writes only the properties that are named; an empty value empties a property.\n"
       "         --title-from-filename sets the Title to the file's name with its extension.\n"
       "         A file whose values already are the chosen ones is not saved at all.\n"
       "         --csv TABLE / --json TABLE take each file's own values from a table as show\n"
       "         prints it (its Kind column is read past): the files are those of its SourceFile\n"
       "         column (absolute, or relative to the current folder). A missing column or an\n"
       "         empty cell (null in JSON) leaves a property unchanged; with --empty-clears an\n"
       "         empty cell empties it (and removes a custom property). A column that is not a\n"
       "         property is refused, naming it, before any file is changed.\n"
       "         --dry-run prints each file's old and new values and writes nothing; a file the\n"
       "         run would refuse is refused the same way.\n"
       "         The file is replaced safely: a new file is written in its folder with its owner,\n"
       "         group, permissions, access list and attributes, flushed, read back and only then\n"
       "         put in its place. Read-only and hard-linked files, and files open in "
       "LibreOffice,\n"
       "         are refused unchanged. Two runs on one file take turns.\n"
       "-j, --jobs N\n"
       "         set and undo save up to N files at the same time (1 to 256; default 4). A save\n"
       "         spends most of its time waiting for the disk to flush it, and a disk takes\n"
       "         several flushes at once: on a solid-state or network disk, 4 files at a time\n"
       "         save several times as many small files per second as one, and more gain less;\n"
       "         a single spinning disk gains less. -j 1 saves one file after the other.\n"
       "         Whatever N, the output, the messages and the exit status are those of -j 1, in\n"
       "         the order of the files; a file named twice, or by two paths, is saved once per\n"
       "         mention, in turn.\n"
       "history  lists the runs that changed files, newest first: run id, start (UTC), program,\n"
       "         number of files replaced, properties. A journal that cannot be read is listed as\n"
       "         unreadable. --json prints the same as JSON.\n"
       "undo     puts back the values that a run (by default the last one) replaced, each as the\n"
       "         file stored it; a property that was absent before is removed again, and so is a\n"
       "         custom properties part or section the run added. Runs can be undone in any order: "
       "a\n"
       "         file is skipped, and named on standard error, only when it is gone or a property "
       "the\n"
       "         run wrote was changed since. Without RUN, the last run that replaced a file is "
       "undone;\n"
       "         a journal that cannot be read stops it. An undo is itself a run, and can be "
       "undone;\n"
       "         one that did not finish is resumed by the next undo. --dry-run prints what it "
       "would\n"
       "         do.\n"),
    N_("Journal: before each file is replaced, set and undo record its path, the identity of the\n"
       "new file and the old values in $XDG_STATE_HOME/quorvane (by default "
       "~/.local/state/quorvane),\n"
       "one file per run, readable only by you; a folder that others can write, or that lies in "
       "one,\n"
       "is refused. The last 100 runs and those of the last 90 days are kept; past 50 MB the "
       "oldest\n"
       "go first, but not the last 50 runs, those of the last 30 days, nor an unfinished undo and\n"
       "the run it undoes. If the journal cannot be written, the run stops before that file is\n"
       "changed. set --no-journal turns it off for one run.\n"),
    N_("Text output and messages show control characters and bytes that are not UTF-8 as \\xNN "
       "(C1\n"
       "controls as \\u0080 to \\u009F); text output shows a backslash in a value or file name as "
       "\\\\.\n"
       "CSV carries values exactly into a file or pipe and escapes them as text output does on a\n"
       "terminal; a file with a value holding a NUL character is reported instead. In JSON, a\n"
       "text that is not UTF-8 (a file name, say) is given as {\"hex\": \"<its bytes in "
       "hexadecimal>\"};\n"
       "set --json reads that form back.\n"),
    N_("Files are processed, and reported, in order. An error for one file is reported on "
       "standard\n"
       "error as \"FILE: reason\" and the run goes on with the next file. When standard error is "
       "a\n"
       "terminal, a run that lasts over a second shows its progress there on one line.\n"),
    N_("Examples:\n"
       "  Undo a mistaken run:\n"
       "    quorvane-props set --company 'Wrong Ltd' *.pptx\n"
       "    quorvane-props history          # the newest run comes first\n"
       "    quorvane-props undo             # or: quorvane-props undo RUN\n"
       "  Edit in a spreadsheet:\n"
       "    quorvane-props show --csv *.pptx *.ppt > props.csv\n"
       "    (edit props.csv, save it as CSV)\n"
       "    quorvane-props set --csv props.csv --dry-run\n"
       "    quorvane-props set --csv props.csv\n"
       "  Custom properties:\n"
       "    quorvane-props set --custom Client='Kestrine Ltd' --custom-date Due=2026-12-24 \\\n"
       "      --custom-yesno Approved=yes report.docx\n"
       "    quorvane-props set --remove-custom Draft *.odt\n"),
    N_("  Before sending documents out, and after:\n"
       "    quorvane-props clean --custom --thumbnail --dry-run out/*\n"
       "    quorvane-props clean --custom --thumbnail out/*\n"
       "    quorvane-props undo\n"
       "  Under version control, change a property but no date:\n"
       "    quorvane-props set --keep-dates --status Final *.docx\n"),
    N_("Exit status: 0 when every file succeeded, 1 when any file failed or was skipped, 2 on a\n"
       "usage error.\n"),
};

// The folder the program runs from, where its translations are found; "" when the system
// cannot tell, and the English texts are shown.
std::string programFolder() {
    // The link's target is copied without a terminating NUL, and readlink returns how many bytes
    // it wrote, so the string below is built from `path` and `n` and not read as a C string.
    char path[4096];
    // /proc/self/exe is the Linux link to the running program's own file, so the folder is found
    // the same way whether the program was started by a full path, a relative one or a PATH
    // lookup; where there is no /proc the call fails and the function returns "".
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink returns -1 on failure, and a result as long as the whole buffer may be a cut-off
    // path, so both give "" and not a folder that might be wrong; a result of zero gives "" too.
    if (n <= 0 || static_cast<size_t>(n) == sizeof path)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    // Keeps everything before the last slash: "/opt/q/bin/quorvane-props" gives "/opt/q/bin", the
    // folder handed to bindTranslations.
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

// Setup, then an early scan for help and version, then a CLI11 parse that must end in exactly one
// subcommand, whose `run` gives the exit status; a parse error gives a usage error instead.
int main(int argc, char** argv) {
    // Messages in the user's language, and the system's reasons (strerror) in its characters.
    // The other categories stay C: numbers and times in the output are for scripts.
    std::setlocale(LC_MESSAGES, "");
    // An empty name takes the category from the environment (LC_ALL, then the category's own
    // variable, then LANG); the other categories keep the C locale every C++ program starts in.
    std::setlocale(LC_CTYPE, "");
    // Done before the help scan below, so that `_` in the help loop already finds the user's
    // translations.
    engine::bindTranslations(programFolder());
    // Help and version are handled before CLI11 sees the arguments, so they work anywhere on the
    // line, even beside options that would not parse or with no subcommand, which
    // require_subcommand(1) would refuse. The scan stops at "--", so a file named "--help" after
    // it stays a file. For example, `quorvane-props set --bogus --help` prints the help and exits
    // 0.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        // Both spellings print the full help; CLI11's own help flag is removed further down, so
        // this is the only place help is given.
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            // The first paragraph is printed with nothing before it and each later one after an
            // extra "\n"; as each paragraph already ends with a line feed, this leaves one blank
            // line between paragraphs. `N_` in the table only marks the texts; `_` here looks each
            // one up in the user's language when it is printed.
            for (size_t n = 0; n < std::size(kUsage); ++n)
                std::cout << (n == 0 ? "" : "\n") << _(kUsage[n]);
            // Returns before any parsing, so nothing else runs and the status is 0 whatever else
            // the command line holds.
            return 0;
        }
        // Compared only as a whole word; "-V" or "--version=x" are left for CLI11, which will not
        // know them.
        if (std::string_view(argv[i]) == "--version") {
            // The program's name and the version string the build supplies, on one line, so a
            // script can read it.
            std::cout << props::kProgram << " " << QUORVANE_VERSION << "\n";
            // Like help, version ends the program with status 0 before any command runs.
            return 0;
        }
    }
    // Named after the program, so CLI11's own texts use the same name as the messages above.
    CLI::App app{std::string(props::kProgram)};
    // With no arguments this removes CLI11's built-in -h/--help flag, which would print CLI11's
    // help instead of kUsage; the scan above already took both spellings.
    app.set_help_flag();
    // A positive count sets both the least and the most number of subcommands to one, so no
    // command, or two of them, is a parse error and becomes a usage error below.
    app.require_subcommand(1);
    // Each addX registers its subcommand and options on `app` before parsing, and returns a
    // Command that keeps that subcommand in `parsedFrom` and the work in `run`. Only one
    // subcommand can be parsed, so the order of the array has no effect on which one runs.
    const props::Command commands[] = {props::addShow(app), props::addSet(app),
                                       props::addClean(app), props::addHistory(app),
                                       props::addUndo(app)};
    // Only CLI::ParseError is caught here; what a command's `run` throws later is left to that
    // command.
    try {
        // Fills the variables the addX calls bound to their options, and marks which subcommand
        // was given.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // usageErrorInWords turns CLI11's error into the message the user sees, and usageError's
        // result becomes the exit status, which the help gives as 2 for a usage error.
        return usageError(props::usageErrorInWords(e, app));
    }
    // require_subcommand(1): exactly one of them was given.
    return std::ranges::find_if(commands, [](const auto& c) { return c.parsedFrom->parsed(); })
        ->run();
}
