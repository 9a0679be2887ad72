/*
 * Exercises the platform file system layer against a real temporary tree: attribute numbers for
 * files, folders and symbolic links, the run-time error numbers for errno values and failing
 * paths, existence and openability checks, wildcard matching, directory searches and sub-folder
 * walks. initTestCase builds one shared tree under dir_ that later slots read and extend, after
 * fixing the locale so the code page used for names is 1252. Failures are checked through errorOf,
 * which turns a thrown platform::RuntimeError into its number, and slots that take permissions
 * away give them back at their end.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/filesystem.h"
#include "platform/runtime_errors.h"
#include "platform/test_hooks.h"

namespace fs = platform::fs;
using namespace Qt::StringLiterals;

namespace {

// Creates an empty file or truncates an existing one; an empty permissions value leaves the
// permissions as created. A failed QVERIFY here returns from this helper only, so the calling slot
// carries on.
void touch(const QString& path, QFile::Permissions permissions = {}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    if (permissions)
        QVERIFY(file.setPermissions(permissions));
}

// QFile::link makes a symbolic link here, and the target need not exist, which the dangling link
// relies on.
void link(const QString& target, const QString& path) {
    QVERIFY(QFile::link(target, path));
}

// The run-time error number that `action` raises, or 0.
template <typename Action>
int errorOf(Action action) {
    // Only platform::RuntimeError is caught; any other exception passes through unchanged.
    try {
        action();
    } catch (const platform::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// The mount points of kernel file systems other than /proc, as the mount table lists them
// ("36 35 0:22 / /sys rw,nosuid - sysfs sysfs rw"): whole file systems only, each point
// with the file system mounted last on it, names without escaped characters.
QStringList virtualMountPoints() {
    // Mounts of these types count as kernel file systems; proc is absent because systemFolders
    // checks /proc by name.
    static const QSet<QString> kernelTypes = {
        u"sysfs"_s,  u"devtmpfs"_s, u"devpts"_s,   u"securityfs"_s, u"debugfs"_s,  u"tracefs"_s,
        u"pstore"_s, u"bpf"_s,      u"configfs"_s, u"mqueue"_s,     u"hugetlbfs"_s};
    QFile table(u"/proc/self/mountinfo"_s);
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, bool> kernelMounts;  // mount point -> mounted last with a kernel type
    // Split on spaces, index 3 is the mount's root inside its file system, index 4 the mount
    // point, and the type follows the lone "-" that ends the optional fields, whose count varies.
    for (const QString& line : QString::fromUtf8(table.readAll()).split(u'\n')) {
        const QStringList fields = line.split(u' ');
        const qsizetype dash = fields.indexOf(u"-"_s);
        // Short or malformed lines, including the empty one after the final newline, are skipped.
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        const QString& mountPoint = fields[4];
        // Assignment lets a later line for the same point replace an earlier one, so a kernel
        // mount covered by another type ends up false; QMap also keeps the points sorted.
        kernelMounts[mountPoint] = fields[3] == u"/" && kernelTypes.contains(fields[dash + 1]) &&
                                   !mountPoint.contains(u'\\');
    }
    QStringList points;
    for (auto it = kernelMounts.cbegin(); it != kernelMounts.cend(); ++it)
        if (it.value())
            points.append(it.key());
    return points;
}

}  // namespace

// dir_ owns the temporary tree for the whole run and deletes it when the test object is destroyed;
// root_ is its path without a trailing separator, so each path below starts with "/".
class FileSystemTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString root_;

  private Q_SLOTS:
    void initTestCase() {
        // Names below are chosen for code page 1252, which the code page reads once.
        ::setenv("LC_ALL", "C.UTF-8", 1);
        QVERIFY(dir_.isValid());
        root_ = dir_.path();
        QDir(root_).mkpath(QStringLiteral("folder/sub"));
        QDir(root_).mkpath(QStringLiteral(".hiddenfolder"));
        QDir(root_).mkpath(QStringLiteral("readonlyfolder"));
        // Owner read and execute without write, which gives the folder its read-only bit.
        QFile::setPermissions(root_ + QStringLiteral("/readonlyfolder"),
                              QFile::ReadOwner | QFile::ExeOwner);
        touch(root_ + QStringLiteral("/file.ppt"));
        touch(root_ + QStringLiteral("/.hidden.ppt"));
        // Owner read only, so the file carries the read-only bit.
        touch(root_ + QStringLiteral("/readonly.ppt"), QFile::ReadOwner);
        touch(root_ + QStringLiteral("/.hiddenreadonly.ppt"), QFile::ReadOwner);
        link(root_ + QStringLiteral("/file.ppt"), root_ + QStringLiteral("/linktofile.ppt"));
        link(root_ + QStringLiteral("/folder"), root_ + QStringLiteral("/linktofolder"));
        link(root_ + QStringLiteral("/nowhere"), root_ + QStringLiteral("/dangling"));
        // A link into a kernel file system, to check the system-folder value reached through a
        // link.
        link(QStringLiteral("/proc"), root_ + QStringLiteral("/linktoproc"));
    }

    // For ENOENT and ENOTDIR the number depends on whether the path is a file or a folder; EACCES
    // and EPERM share 70 and the remaining errors give 75 whatever the kind.
    void errnoMapping_data() {
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("number");
        QTest::newRow("missing file") << ENOENT << false << 53;
        QTest::newRow("missing folder") << ENOENT << true << 76;
        QTest::newRow("not a directory, file") << ENOTDIR << false << 53;
        QTest::newRow("not a directory, folder") << ENOTDIR << true << 76;
        QTest::newRow("access") << EACCES << false << 70;
        QTest::newRow("not permitted") << EPERM << true << 70;
        QTest::newRow("i/o") << EIO << false << 75;
        QTest::newRow("link loop") << ELOOP << true << 75;
        QTest::newRow("name too long") << ENAMETOOLONG << false << 75;
    }
    void errnoMapping() {
        QFETCH(int, err);
        QFETCH(bool, folder);
        QFETCH(int, number);
        const auto kind = folder ? fs::PathKind::Folder : fs::PathKind::File;
        // Both the plain mapping and the throwing path must give the same number for the same row.
        QCOMPARE(static_cast<int>(engine::errorForErrno(err, kind)), number);
        QCOMPARE(errorOf([&] { platform::raiseErrno(err, kind); }), number);
    }

    // Read from the rows: a plain file is 32, a leading dot adds 2, read-only adds 1, a folder is
    // 16 in place of 32, and a link adds 1024 to its target's value, e.g. 16 + 1024 = 1040 with or
    // without a trailing separator. A dangling link is 1024 alone, and /linktoproc/ is 1046, the
    // link bit plus the 22 of a system folder.
    void attributeBits_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("bits");
        QTest::newRow("file") << QStringLiteral("/file.ppt") << 32;
        QTest::newRow("hidden file") << QStringLiteral("/.hidden.ppt") << 34;
        QTest::newRow("read-only file") << QStringLiteral("/readonly.ppt") << 33;
        QTest::newRow("hidden read-only file") << QStringLiteral("/.hiddenreadonly.ppt") << 35;
        QTest::newRow("folder") << QStringLiteral("/folder") << 16;
        QTest::newRow("folder with separator") << QStringLiteral("/folder/") << 16;
        QTest::newRow("hidden folder") << QStringLiteral("/.hiddenfolder") << 18;
        QTest::newRow("read-only folder") << QStringLiteral("/readonlyfolder") << 17;
        QTest::newRow("link to file") << QStringLiteral("/linktofile.ppt") << 32 + 1024;
        QTest::newRow("link to folder") << QStringLiteral("/linktofolder") << 16 + 1024;
        QTest::newRow("link to folder, separator") << QStringLiteral("/linktofolder/") << 1040;
        QTest::newRow("dangling link") << QStringLiteral("/dangling") << 1024;
        QTest::newRow("link to a system folder") << QStringLiteral("/linktoproc/") << 1046;
    }
    void attributeBits() {
        QFETCH(QString, path);
        QFETCH(int, bits);
        QCOMPARE(fs::attributes(root_ + path), bits);
    }

    void systemFolders() {
        // Kernel file systems mounted here are protected, whatever their permissions. Which
        // ones are mounted besides /proc depends on the machine, so the mount table says.
        QCOMPARE(fs::attributes(QStringLiteral("/proc")), 22);
        const QStringList others = virtualMountPoints();
        // Inside one, folders are ordinary; the root is no system folder.
        QCOMPARE(fs::attributes(QStringLiteral("/proc/self")) & fs::System, 0);
        QCOMPARE(fs::attributes(QStringLiteral("/")) & fs::System, 0);
        if (others.isEmpty())
            QSKIP("no kernel file system is mounted here besides /proc");
        // Mount points carry no trailing separator, so one is added; the first point in sorted
        // order stands for all.
        QCOMPARE(fs::attributes(others.front() + u'/'), 22);
    }

    // A missing name, a path that passes through a file as if it were a folder, and an empty path
    // all raise 53, the number errnoMapping gives ENOENT and ENOTDIR for files.
    void attributeFailures() {
        QCOMPARE(errorOf([&] { fs::attributes(root_ + QStringLiteral("/missing")); }), 53);
        QCOMPARE(errorOf([&] { fs::attributes(root_ + QStringLiteral("/file.ppt/x")); }), 53);
        QCOMPARE(errorOf([&] { fs::attributes(QString()); }), 53);
    }

    // With no permissions on closed, the entry inside cannot be examined and the folder cannot be
    // listed, so each call raises 70; root ignores these bits, hence the skip.
    void attributesOfUnreadablePlace() {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        QDir(root_).mkpath(QStringLiteral("closed"));
        touch(root_ + QStringLiteral("/closed/inside.ppt"));
        QFile::setPermissions(root_ + QStringLiteral("/closed"), {});
        QCOMPARE(errorOf([&] { fs::attributes(root_ + QStringLiteral("/closed/inside.ppt")); }),
                 70);
        // The DirectorySearch constructor already raises, before any call to next().
        QCOMPARE(errorOf([&] { fs::DirectorySearch(root_ + QStringLiteral("/closed/*.*")); }), 70);
        QCOMPARE(errorOf([&] {
                     fs::Folder::get(root_ + QStringLiteral("/closed")).subFolderNames(root_);
                 }),
                 70);
        // Permissions come back so the temporary tree, closed included, can be deleted.
        QFile::setPermissions(root_ + QStringLiteral("/closed"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A folder exists but does not open for an attribute query, a dangling link neither exists nor
    // opens, and a name that cannot be written in code page 1252 exists yet does not open.
    void existenceTests_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("opens");
        QTest::newRow("file") << QStringLiteral("/file.ppt") << true << true;
        QTest::newRow("hidden read-only file")
            << QStringLiteral("/.hiddenreadonly.ppt") << true << true;
        QTest::newRow("folder") << QStringLiteral("/folder") << true << false;
        QTest::newRow("link to file") << QStringLiteral("/linktofile.ppt") << true << true;
        QTest::newRow("dangling link") << QStringLiteral("/dangling") << false << false;
        QTest::newRow("missing") << QStringLiteral("/missing.ppt") << false << false;
        QTest::newRow("survives 1252") << QStringLiteral("/caf\u00e9.ppt") << true << true;
        QTest::newRow("outside 1252")
            << QStringLiteral("/\u0141\u00f3d\u017a.ppt") << true << false;
    }
    void existenceTests() {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        QFETCH(bool, opens);
        // Each row makes the two non-ASCII files if they are absent, so every row sees them
        // whichever runs first.
        for (const QString& name :
             {QStringLiteral("/caf\u00e9.ppt"), QStringLiteral("/\u0141\u00f3d\u017a.ppt")})
            if (!QFile::exists(root_ + name))
                touch(root_ + name);
        QCOMPARE(fs::exists(root_ + path), exists);
        QCOMPARE(fs::canOpenForAttributeQuery(root_ + path), opens);
    }

    // The quicker look-ups give the plain ones' answers for every kind of entry, also in a
    // folder that can be read but not searched.
    void quickLookupsAgreeWithThePlainOnes() {
        // Read without execute lets the names be listed while look-ups through the folder fail.
        const QString unsearchable = root_ + QStringLiteral("/unsearchable");
        QDir(root_).mkpath(QStringLiteral("unsearchable/inner"));
        touch(unsearchable + QStringLiteral("/u.ppt"));
        QFile::setPermissions(unsearchable, QFile::ReadOwner);
        for (const QString& folder : QStringList{root_ + u'/', unsearchable + u'/'}) {
            fs::DirectorySearch search(folder + QStringLiteral("*.*"));
            int names = 0;
            // An empty name ends the search; names counts the entries, and each folder must list
            // at least one so the checks ran.
            for (QString name = search.next(); !name.isEmpty(); name = search.next(), ++names) {
                const QString path = folder + name;
                const bool opens = fs::canOpenForAttributeQuery(path);
                QVERIFY2(search.canOpenForAttributeQuery(path) == opens, qPrintable(path));
                const std::optional<int> attributes = fs::attributesIfOpenable(path);
                QVERIFY2(attributes.has_value() == opens, qPrintable(path));
                if (opens)
                    QCOMPARE(*attributes, fs::attributes(path));
            }
            QVERIFY2(names > 0, qPrintable(folder));
        }
        // Permissions come back so the temporary tree can be deleted.
        QFile::setPermissions(unsearchable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The rows set the rules: *.* matches every name, with or without a dot; case is ignored, also
    // beyond ASCII; a three-letter extension after "*." also matches longer extensions that start
    // with it (deck.pptx for *.ppt), while two- and four-letter ones match exactly; ? needs
    // exactly one character; * backtracks, so *abd finds the later abd in abcabd.
    void wildcards_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("star dot star, no dot") << u"README"_s << u"*.*"_s << true;
        QTest::newRow("star dot star, dot") << u"a.b.c"_s << u"*.*"_s << true;
        QTest::newRow("star dot star, hidden") << u".profile"_s << u"*.*"_s << true;
        QTest::newRow("extension") << u"deck.ppt"_s << u"*.ppt"_s << true;
        QTest::newRow("case-insensitive") << u"DECK.PpT"_s << u"*.ppt"_s << true;
        QTest::newRow("short-name rule pptx") << u"deck.pptx"_s << u"*.ppt"_s << true;
        QTest::newRow("short-name rule pptm") << u"deck.pptm"_s << u"*.PPT"_s << true;
        QTest::newRow("short name needs the start") << u"deck.xppt"_s << u"*.ppt"_s << false;
        QTest::newRow("other extension") << u"deck.pps"_s << u"*.ppt"_s << false;
        QTest::newRow("no extension") << u"ppt"_s << u"*.ppt"_s << false;
        QTest::newRow("four letters: exact only") << u"deck.pptxx"_s << u"*.pptx"_s << false;
        QTest::newRow("four letters: exact") << u"deck.pptx"_s << u"*.pptx"_s << true;
        QTest::newRow("two letters: exact only") << u"a.docx"_s << u"*.do"_s << false;
        QTest::newRow("question mark") << u"a1.txt"_s << u"a?.txt"_s << true;
        QTest::newRow("question mark needs one") << u"a.txt"_s << u"a?.txt"_s << false;
        QTest::newRow("question mark in extension") << u"x.pptx"_s << u"*.pp?"_s << true;
        QTest::newRow("star in the middle") << u"report-2021.ppt"_s << u"rep*21.ppt"_s << true;
        QTest::newRow("star backtracks") << u"abcabd"_s << u"*abd"_s << true;
        QTest::newRow("prefix star dot star") << u"abc"_s << u"a*.*"_s << true;
        QTest::newRow("literal") << u"deck.ppt"_s << u"deck.ppt"_s << true;
        QTest::newRow("literal mismatch") << u"deck.ppt"_s << u"desk.ppt"_s << false;
        QTest::newRow("non-ASCII case") << u"\u00c9T\u00c9.PPT"_s << u"\u00e9t\u00e9.ppt"_s << true;
        QTest::newRow("extension typed with a dot") << u"a.ppt"_s << u"*..ppt"_s << false;
    }
    void wildcards() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(fs::matchesPattern(name, pattern), matches);
    }

    // e.ppt is a folder and f.ppt a link to it, so neither is listed, while g.ppt, a link to a
    // file, is; hidden and ~$ names are listed too. *.ppt gives six names, b.PPTX and c.pptm
    // through the three-letter extension rule, and *.* adds d.txt for seven.
    void directorySearchListsFilesOnly() {
        const QString dir = root_ + QStringLiteral("/search");
        QDir(dir).mkpath(QStringLiteral("e.ppt"));
        for (const char* name : {"a.ppt", "b.PPTX", "c.pptm", "d.txt", ".h.ppt", "~$a.ppt"})
            touch(dir + u'/' + QLatin1String(name));
        link(dir + QStringLiteral("/e.ppt"), dir + QStringLiteral("/f.ppt"));
        link(dir + QStringLiteral("/a.ppt"), dir + QStringLiteral("/g.ppt"));
        const auto all = [](const QString& pathAndPattern) {
            QStringList names;
            fs::DirectorySearch search(pathAndPattern);
            for (QString name = search.next(); !name.isEmpty(); name = search.next())
                names.append(name);
            return names;
        };
        QCOMPARE(sorted(all(dir + QStringLiteral("/*.ppt"))),
                 (QStringList{u".h.ppt"_s, u"a.ppt"_s, u"b.PPTX"_s, u"c.pptm"_s, u"g.ppt"_s,
                              u"~$a.ppt"_s}));
        QCOMPARE(all(dir + QStringLiteral("/*.*")).size(), 7);
        QCOMPARE(all(dir + QStringLiteral("/*.doc")), QStringList());
        // A missing folder and a path through a file give an empty list, not an error.
        QCOMPARE(all(root_ + QStringLiteral("/missing/*.*")), QStringList());
        QCOMPARE(all(root_ + QStringLiteral("/file.ppt/*.*")), QStringList());
        // In name order: upper-cased code units, so "." comes before letters and "~" after.
        QCOMPARE(all(dir + QStringLiteral("/*.*")),
                 (QStringList{u".h.ppt"_s, u"a.ppt"_s, u"b.PPTX"_s, u"c.pptm"_s, u"d.txt"_s,
                              u"g.ppt"_s, u"~$a.ppt"_s}));
    }

    // Each of the 1500 names is made both as a .ppt file and as a folder, so the search must
    // return every file and no folder, and subFolderNames every folder and no file.
    void largeFoldersAreReadWhole() {
        // Far more entries than one read of the directory returns.
        const QString dir = root_ + QStringLiteral("/large/");
        QVERIFY(QDir().mkpath(dir));
        QSet<QString> files;
        QSet<QString> folders;
        for (int i = 0; i < 1500; ++i) {
            const QString name = u"presentation number %1 of many"_s.arg(QString::number(i));
            touch(dir + name + u".ppt"_s);
            QVERIFY(QDir(dir).mkpath(name));
            files.insert(name + u".ppt"_s);
            folders.insert(name);
        }
        QStringList found;
        fs::DirectorySearch search(dir + QStringLiteral("*.ppt"));
        for (QString name = search.next(); !name.isEmpty(); name = search.next())
            found.append(name);
        QCOMPARE(found.size(), files.size());
        QCOMPARE(QSet<QString>(found.begin(), found.end()), files);
        const QStringList subFolders = fs::Folder::get(dir).subFolderNames(dir);
        QCOMPARE(subFolders.size(), folders.size());
        QCOMPARE(QSet<QString>(subFolders.begin(), subFolders.end()), folders);
    }

    // Folder::get raises 76 for a missing path or a file; "/" and "//" both count as the root
    // folder, and a folder reached through the link to /proc has the link plus system-folder value
    // 1046.
    void folders() {
        QCOMPARE(errorOf([&] { fs::Folder::get(root_ + QStringLiteral("/missing")); }), 76);
        QCOMPARE(errorOf([&] { fs::Folder::get(root_ + QStringLiteral("/file.ppt")); }), 76);
        QVERIFY(fs::Folder::get(QStringLiteral("/")).isRootFolder());
        QVERIFY(fs::Folder::get(QStringLiteral("//")).isRootFolder());
        QVERIFY(!fs::Folder::get(root_).isRootFolder());
        QCOMPARE(fs::Folder::get(root_ + QStringLiteral("/linktoproc/")).attributes(), 1046);
        QCOMPARE(errorOf([&] {
                     fs::Folder::get(root_ + QStringLiteral("/missing")).subFolderNames(root_);
                 }),
                 76);
    }

    void subFoldersFollowLinksButNeverLoop() {
        // walk/start/{a, b, self -> start, a/up -> start, b/side -> a, out -> walk}
        const QString walk = root_ + QStringLiteral("/walk");
        const QString start = walk + QStringLiteral("/start/");
        QDir(start).mkpath(QStringLiteral("a"));
        QDir(start).mkpath(QStringLiteral("b"));
        QDir(walk).mkpath(QStringLiteral("other"));
        touch(start + QStringLiteral("file"));
        link(start, start + QStringLiteral("self"));
        link(start, start + QStringLiteral("a/up"));
        link(start + QStringLiteral("a"), start + QStringLiteral("b/side"));
        link(walk, start + QStringLiteral("out"));
        link(start + QStringLiteral("file"), start + QStringLiteral("filelink"));

        // Each listing uses the same walk start, so the loop checks are all measured against it.
        const auto names = [&](const QString& folder) {
            return sorted(fs::Folder::get(folder).subFolderNames(start));
        };
        // From the rows: links to the start are left out wherever they are met, links to a sibling
        // or to a folder above the start are listed, the start itself is not listed again when
        // reached from above, and files and links to files never appear.
        QCOMPARE(names(start), (QStringList{u"a"_s, u"b"_s, u"out"_s}));
        QCOMPARE(names(start + QStringLiteral("a/")), QStringList());
        QCOMPARE(names(start + QStringLiteral("b/")), QStringList{u"side"_s});
        // Through a link to a sibling: its link back up is still a loop.
        QCOMPARE(names(start + QStringLiteral("b/side/")), QStringList());
        // A link above the start is followed; the way back down to the start is not.
        QCOMPARE(names(start + QStringLiteral("out/")), QStringList{u"other"_s});
        // The walk's start bounds the check: from higher up, "out" is a loop.
        QCOMPARE(sorted(fs::Folder::get(start).subFolderNames(walk + u'/')),
                 (QStringList{u"a"_s, u"b"_s}));
    }

    // The hook receives an operation name and a path; raising inside it makes that call fail with
    // the raised error, here 75 for GetAttr on file.ppt, while other paths pass. Setting an empty
    // function removes the hook, and the real value returns.
    void faultHook() {
        fs::setFaultHook([](std::string_view operation, const QString& path) {
            if (operation == "GetAttr" && path.endsWith(QStringLiteral("file.ppt")))
                platform::raise(platform::Error::PathFileAccess);
        });
        QCOMPARE(errorOf([&] { fs::attributes(root_ + QStringLiteral("/file.ppt")); }), 75);
        QCOMPARE(fs::attributes(root_ + QStringLiteral("/folder")), 16);
        fs::setFaultHook({});
        QCOMPARE(fs::attributes(root_ + QStringLiteral("/file.ppt")), 32);
    }
};

// The slots run under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(FileSystemTest)
#include "filesystem_test.moc"
