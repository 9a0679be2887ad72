#include "filelist/samples.h"

#include <QCoreApplication>
#include <algorithm>

#include "common/settings.h"
#include "filelist/file_list.h"
#include "filelist/sample_cipher.h"
#include "folderscan/add_folder.h"
#include "platform/controls.h"
#include "platform/filesystem.h"
#include "platform/platform.h"

namespace Main {

namespace {

const QChar kSeparator = u'|';

QString programSamplesFolder() {
    return platform::current().programFolder + QStringLiteral("/Samples/");
}

// The names of the files in a folder; the listing's empty entry 0 left out.
QStringList namesIn(const QString& folder) {
    QStringList names = AddFolder::ListFolderFiles(folder, QStringLiteral("*.*"));
    names.removeFirst();
    return names;
}

// The samples are there to be tried, so the user works on files that are theirs to change:
// the program's own where the user may change them, else copies of them in the user's data
// folder, made once and kept from then on.
QString samplesFolder() {
    const QString own = programSamplesFolder();
    const QString userData = platform::current().userDataFolder;
    if (userData.isEmpty())
        return own;
    const QString copies = userData + QStringLiteral("/Samples/");
    if (platform::fs::exists(copies))
        return copies;
    const QStringList names = namesIn(own);
    const bool usable =
        platform::fs::mayChange(own) && std::ranges::all_of(names, [&](const QString& name) {
            return platform::fs::mayChange(own + name);
        });
    if (names.isEmpty() || usable)
        return own;
    platform::fs::copyFilesToNewFolder(own, names, copies);
    return copies;
}

}  // namespace

void RecordSampleFiles() {
    const QString folder = samplesFolder();
    QStringList paths;
    for (const QString& name : namesIn(folder))
        paths << folder + name;
    Settings::Write(Settings::Snapshot, ScrambleText(paths.join(kSeparator), SampleKey));
}

void AddSampleFiles(platform::ListView& list) {
    const QString folder = samplesFolder();
    const QString own = programSamplesFolder();
    const QString recorded = UnscrambleText(Settings::Read(Settings::Snapshot, {}), SampleKey);
    if (!recorded.isEmpty()) {
        for (QString path : recorded.split(kSeparator)) {
            // A record made before the copies names the program's own samples.
            if (folder != own && path.startsWith(own))
                path = folder + path.sliced(own.size());
            if (platform::fs::exists(path) && !IsPathListed(list, path))
                AddFileToList(list, path);
        }
    }
    QString question = QCoreApplication::translate(
        "Main",
        "Would you like this software to open the folder where these sample files are "
        "stored (so that you can view them before working with them)?");
    if (folder != own)
        question +=
            QStringLiteral("\r\r") +
            QCoreApplication::translate("Main", "They are your own copies of the samples, in %1")
                .arg(folder.chopped(1));
    const platform::Answer answer =
        platform::msgBox(question, platform::Buttons::YesNo, {}, platform::Icon::None,
                         platform::Answer::Yes, list.window());
    if (answer == platform::Answer::Yes)
        platform::current().shell->openFolder(folder);
}

}  // namespace Main
