#include "filelist/samples.h"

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

QString samplesFolder() {
    return platform::current().programFolder + QStringLiteral("/Samples/");
}

}  // namespace

void RecordSampleFiles() {
    const QStringList names = AddFolder::ListFolderFiles(samplesFolder(), QStringLiteral("*.*"));
    QStringList paths;
    for (qsizetype i = 1; i < names.size(); ++i)
        paths << samplesFolder() + names[i];
    Settings::Write(Settings::Snapshot, ScrambleText(paths.join(kSeparator), SampleKey));
}

void AddSampleFiles(platform::ListView& list) {
    const QString recorded = UnscrambleText(Settings::Read(Settings::Snapshot, {}), SampleKey);
    if (!recorded.isEmpty()) {
        for (const QString& path : recorded.split(kSeparator)) {
            if (platform::fs::exists(path) && !IsPathListed(list, path))
                AddFileToList(list, path);
        }
    }
    const platform::Answer answer = platform::msgBox(
        QStringLiteral("Would you like this software to open the folder where these sample "
                       "files are stored (so that you can view them before working with them)?"),
        platform::Buttons::YesNo, {}, platform::Icon::None, platform::Answer::Yes, list.window());
    if (answer == platform::Answer::Yes)
        platform::current().shell->openFolder(samplesFolder());
}

}  // namespace Main
