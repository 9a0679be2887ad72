// quorvane-props: shows or sets the built-in properties of office documents from a script,
// lists the runs that changed files, and undoes them.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

#include "commands.h"
#include "report.h"

namespace {

using props::usageError;

constexpr std::string_view kUsage =
    R"(Usage:
  quorvane-props show [--json] [FILES] FILE...
  quorvane-props show --csv [FILES] FILE...
  quorvane-props set [--title T | --title-from-filename] [--subject S] [--author A]
                     [--manager M] [--company C] [--category C] [--keywords K]
                     [--comments C] [CUSTOM...] [--dry-run] [--no-journal] [-j N]
                     [FILES] FILE...
  quorvane-props set (--csv TABLE | --json TABLE) [--empty-clears] [--dry-run]
                     [--no-journal] [-j N] [property options for every file]
  quorvane-props history [--json]
  quorvane-props undo [--dry-run] [RUN] [-j N]
  quorvane-props --help | --version

CUSTOM, for set (each repeatable):
  --custom NAME=VALUE          a custom property holding text
  --custom-number NAME=NUMBER  a number (42, -0.5, 1e6)
  --custom-date NAME=DATE      a date in ISO 8601, in UTC to the second
                               (2026-12-24T09:30:00Z; a date alone is midnight UTC)
  --custom-yesno NAME=YESNO    yes/no (yes, no, true, false, 1, 0)
  --remove-custom NAME         takes the custom property out of the file

FILES, for show and set:
  -r, --recursive      walk the folders among the files: each folder's files in name
                       order, then those of its subfolders, level by level. Links to
                       folders are not followed, and other file systems (mount points)
                       are not entered.
  --ext EXT            the extensions a walk takes (repeatable; default: every one above)
  --cross-file-systems enter mount points during a walk
  --files-from LIST    also take the names in the file LIST ("-": standard input), one
                       per line
  -0, --null           the names in LIST end with a NUL byte instead, so that any name
                       can be given: find ... -print0 | quorvane-props set -0 --files-from -

Shows or sets the built-in document properties (Title, Subject, Author, Manager, Company,
Category, Keywords, Comments) of office documents of three families and four kinds:
  presentations  .pptx .pptm .ppsx .ppsm .potx .potm  .ppt .pps .pot  .odp .otp .fodp
  text           .docx .docm .dotx .dotm              .doc .dot       .odt .ott .fodt
  spreadsheets   .xlsx .xlsm .xltx .xltm .xlsb        .xls .xlt       .ods .ots .fods
  drawings                                                            .odg .otg .fodg
Files are recognised by their content, not their name.
In OpenDocument files: Title dc:title, Subject dc:subject, Author meta:initial-creator,
Comments dc:description, Keywords one meta:keyword each (shown joined with ", ", set split
at commas and trimmed), Manager and Company meta:user-defined "Manager" and "Company",
Category meta:user-defined "OOXMLCorePropertyCategory" (or "Category" where the file has
that one).
Custom properties (name, type, value) are kept in docProps/custom.xml of zip packages, in
the user-defined section of compound files' document summary information, and in
meta:user-defined entries of OpenDocument files (all but those that hold the eight). Their
names compare without case; a name is at most 255 characters, and text in zip packages and
compound files at most 255. A type Quorvane does not write (a currency, a blob, a value
linked to content) is shown with the file's name for it and kept as it is.

show     prints the eight properties of each file, then its custom properties with their
         types. --json prints one JSON array of objects with the keys "SourceFile", "Kind",
         the property names and "Custom" (per name, its "type" and "value"); --csv prints a
         table with a SourceFile column, a Kind column (presentation, text, spreadsheet,
         drawing), one column per property, then one per custom property of any of the files,
         "Custom:NAME", with its type where it is not text, as in Custom:Budget (number);
         RFC 4180, CRLF line ends. A cell that starts with
         = + - @ TAB CR or ' gets a ' in front, so that a spreadsheet keeps it text (import
         every column as text), and set --csv takes it off again.
set      writes only the properties that are named; an empty value empties a property.
         --title-from-filename sets the Title to the file's name with its extension.
         A file whose values already are the chosen ones is not saved at all.
         --csv TABLE / --json TABLE take each file's own values from a table as show
         prints it (its Kind column is read past): the files are those of its SourceFile
         column (absolute, or relative to the current folder). A missing column or an empty cell (null in JSON) leaves a
         property unchanged; with --empty-clears an empty cell empties it (and removes a
         custom property). A column that
         is not a property is refused, naming it, before any file is changed.
         --dry-run prints each file's old and new values and writes nothing; a file the
         run would refuse is refused the same way.
         The file is replaced safely: a new file is written in its folder with its owner,
         group, permissions, access list and attributes, flushed, read back and only then
         put in its place. Read-only and hard-linked files, and files open in LibreOffice,
         are refused unchanged. Two runs on one file take turns.
-j, --jobs N
         set and undo save up to N files at the same time (1 to 256; default 4). A save
         spends most of its time waiting for the disk to flush it, and a disk takes
         several flushes at once: on a solid-state or network disk, 4 files at a time
         save several times as many small files per second as one, and more gain less;
         a single spinning disk gains less. -j 1 saves one file after the other.
         Whatever N, the output, the messages and the exit status are those of -j 1, in
         the order of the files; a file named twice, or by two paths, is saved once per
         mention, in turn.
history  lists the runs that changed files, newest first: run id, start (UTC), program,
         number of files replaced, properties. A journal that cannot be read is listed as
         unreadable. --json prints the same as JSON.
undo     puts back the values that a run (by default the last one) replaced, each as the
         file stored it; a property that was absent before is removed again, and so is a
         custom properties part or section the run added. Runs can be undone in any order: a
         file is skipped, and named on standard error, only when it is gone or a property the
         run wrote was changed since. Without RUN, the last run that replaced a file is undone;
         a journal that cannot be read stops it. An undo is itself a run, and can be undone;
         one that did not finish is resumed by the next undo. --dry-run prints what it would
         do.

Journal: before each file is replaced, set and undo record its path, the identity of the
new file and the old values in $XDG_STATE_HOME/quorvane (by default ~/.local/state/quorvane),
one file per run, readable only by you; a folder that others can write, or that lies in one,
is refused. The last 100 runs and those of the last 90 days are kept; past 50 MB the oldest
go first, but not the last 50 runs, those of the last 30 days, nor an unfinished undo and
the run it undoes. If the journal cannot be written, the run stops before that file is
changed. set --no-journal turns it off for one run.

Text output and messages show control characters and bytes that are not UTF-8 as \xNN (C1
controls as \u0080 to \u009F); text output shows a backslash in a value or file name as \\.
CSV carries values exactly into a file or pipe and escapes them as text output does on a
terminal; a file with a value holding a NUL character is reported instead. In JSON, a
text that is not UTF-8 (a file name, say) is given as {"hex": "<its bytes in hexadecimal>"};
set --json reads that form back.

Files are processed, and reported, in order. An error for one file is reported on standard
error as "FILE: reason" and the run goes on with the next file. When standard error is a
terminal, a run that lasts over a second shows its progress there on one line.

Examples:
  Undo a mistaken run:
    quorvane-props set --company 'Wrong Ltd' *.pptx
    quorvane-props history          # the newest run comes first
    quorvane-props undo             # or: quorvane-props undo RUN
  Edit in a spreadsheet:
    quorvane-props show --csv *.pptx *.ppt > props.csv
    (edit props.csv, save it as CSV)
    quorvane-props set --csv props.csv --dry-run
    quorvane-props set --csv props.csv
  Custom properties:
    quorvane-props set --custom Client='Kestrine Ltd' --custom-date Due=2026-12-24 \
      --custom-yesno Approved=yes report.docx
    quorvane-props set --remove-custom Draft *.odt

Exit status: 0 when every file succeeded, 1 when any file failed or was skipped, 2 on a
usage error.
)";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (std::string_view(argv[i]) == "--version") {
            std::cout << props::kProgram << " " << QUORVANE_VERSION << "\n";
            return 0;
        }
    }
    CLI::App app{std::string(props::kProgram)};
    app.set_help_flag();
    app.require_subcommand(1);
    const props::Command commands[] = {props::addShow(app), props::addSet(app),
                                       props::addHistory(app), props::addUndo(app)};
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (argc < 2)
            return usageError("no command given");
        return usageError(e.what());
    }
    // require_subcommand(1): exactly one of them was given.
    return std::ranges::find_if(commands, [](const auto& c) { return c.parsedFrom->parsed(); })
        ->run();
}
