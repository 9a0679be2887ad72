// "Add All" over a generated tree of 100,000 files in 10,000 folders, from the click to the
// filled list, beside find(1) on the same tree. Usage: folderscan_bench [folder-for-the-tree]

#include <sys/resource.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/application.h"
#include "filelist/file_list.h"
#include "folderscan/add_folder.h"
#include "platform/scripted/scripted_platform.h"
#include "shell/form1.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 15;

// 10 + 100 + 9,889 folders below the root, 10 files in each of 10,000 folders (the root
// included), 7 of every 10 named like presentations.
void generateTree(const QString& root) {
    const char* names[] = {"a.pptx", "b.pptx", "c.pptx", "d.pptx", "e.ppt",
                           "f.ppt",  "g.pptm", "h.txt",  "i.txt",  "j.docx"};
    std::vector<QString> folders{root};
    for (int i = 0; i < 10; ++i) {
        const QString one = root + u"/level1-%1"_s.arg(i);
        folders.push_back(one);
        for (int j = 0; j < 10; ++j) {
            const QString two = one + u"/level2-%1"_s.arg(j);
            folders.push_back(two);
            const int leaves = i * 10 + j < 89 ? 99 : 98;
            for (int k = 0; k < leaves; ++k)
                folders.push_back(two + u"/folder %1"_s.arg(k));
        }
    }
    for (const QString& folder : folders) {
        QDir().mkpath(folder);
        for (const char* name : names)
            QFile(folder + u'/' + QLatin1String(name)).open(QIODevice::WriteOnly);
    }
    std::printf("tree: %zu folders, %zu files\n", folders.size(), folders.size() * 10);
}

struct CpuTime {
    double user = 0;
    double system = 0;
};

// The durations measured here are far below the 2^53 units a double holds exactly.
double seconds(qint64 nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e9;
}

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

CpuTime cpuTimeSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + u"/folderscan-XXXXXX"_s
                               : QDir::tempPath() + u"/folderscan-XXXXXX"_s);
    const QString root = tmp.path() + u"/tree"_s;
    QElapsedTimer timer;
    timer.start();
    generateTree(root);
    std::printf("generated in %.2f s\n", seconds(timer.nsecsElapsed()));

    // find and Add All take turns, so that whatever else the machine does weighs on both
    // alike; round 0 warms the caches and is not counted.
    std::vector<double> findTimes;
    std::vector<double> addAllTimes;
    std::vector<double> ratios;  // of each round, whose two runs met the same machine
    std::vector<double> userTimes;
    std::vector<double> systemTimes;
    qsizetype found = 0;
    int listed = 0;
    int events = 0;
    double longestGap = 0;
    for (int round = 0; round <= kRounds; ++round) {
        QProcess find;
        timer.start();
        find.start(u"find"_s, {root, u"-iname"_s, u"*.ppt*"_s});
        find.waitForFinished(-1);
        const double findSeconds = seconds(timer.nsecsElapsed());
        found = find.readAllStandardOutput().count('\n');

        platform::scripted::ScriptedPlatform scripted;
        scripted.platform.automation.registerServer(u"PowerPoint.Application"_s,
                                                    engine::makePresentationServer());
        platform::PlatformScope scope(scripted.platform);
        // The window as the user clicks it: loaded and shown.
        Form1 form;
        form.Form_Load();
        form.show();
        scripted.inputBox.answers = {u"ppt"_s};
        scripted.folderDialog.answers = {root};
        // The longest stretch is taken from one let-through to the next, so that the clock
        // is read once per event pump.
        qint64 lastEvents = 0;
        qint64 gap = 0;
        scripted.events.onDoEvents = [&](int) {
            const qint64 now = timer.nsecsElapsed();
            gap = std::max(gap, now - lastEvents);
            lastEvents = now;
            QCoreApplication::processEvents();
        };
        const CpuTime before = cpuTimeSoFar();
        timer.start();
        form.PushButton4_Click();
        const qint64 total = timer.nsecsElapsed();
        const CpuTime after = cpuTimeSoFar();
        gap = std::max(gap, total - lastEvents);
        listed = ListedFileCount(*form.ListView1);
        events = scripted.events.calls;
        if (round == 0)
            continue;
        findTimes.push_back(findSeconds);
        addAllTimes.push_back(seconds(total));
        ratios.push_back(seconds(total) / findSeconds);
        userTimes.push_back(after.user - before.user);
        systemTimes.push_back(after.system - before.system);
        longestGap = std::max(longestGap, seconds(gap));
    }

    // Where the time goes: the walk alone, then the listing of every folder alone.
    double walkSeconds = 0;
    double listingSeconds = 0;
    double walkWithoutEventsSeconds = 0;
    {
        platform::scripted::ScriptedPlatform scripted;
        platform::PlatformScope scope(scripted.platform);
        scripted.events.onDoEvents = [](int) { QCoreApplication::processEvents(); };
        QStringList folders{root + u'/'};
        timer.start();
        AddFolder::GetSubDirectories2016(folders, true);
        walkSeconds = seconds(timer.nsecsElapsed());
        timer.start();
        for (const QString& folder : folders)
            AddFolder::ListFolderFiles(folder.chopped(1), u"*.ppt"_s);
        listingSeconds = seconds(timer.nsecsElapsed());
        scripted.events.onDoEvents = {};
        folders = QStringList{root + u'/'};
        timer.start();
        AddFolder::GetSubDirectories2016(folders, true);
        walkWithoutEventsSeconds = seconds(timer.nsecsElapsed());
    }

    const double findSeconds = median(findTimes);
    const double addAllSeconds = median(addAllTimes);
    std::printf("find -iname '*.ppt*': %.3f s (median of %d), %lld paths\n", findSeconds, kRounds,
                static_cast<long long>(found));
    std::printf("Add All \"ppt\":        %.3f s (median of %d), %d paths listed\n", addAllSeconds,
                kRounds, listed);
    std::printf("ratio Add All / find: %.2f (median of the rounds' ratios; target at most 3)\n",
                median(ratios));
    // The kernel samples where the time goes, so the two medians need not add up to the run.
    std::printf("Add All's processor time: %.3f s in the program, %.3f s in the kernel (medians)\n",
                median(userTimes), median(systemTimes));
    std::printf("events let through:   %d per run; longest stretch without: %.3f s\n", events,
                longestGap);
    std::printf(
        "of which: folder walk %.3f s (%.3f s without processing events), listing the "
        "folders %.3f s\n",
        walkSeconds, walkWithoutEventsSeconds, listingSeconds);
    return listed == found ? 0 : 1;
}
