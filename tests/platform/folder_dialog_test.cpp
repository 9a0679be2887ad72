/*
 * Runs the desktop platform's folder browser against a real Qt dialog. Each test starts a polling
 * timer and then calls browse. The timer fires inside browse's own modal event loop, finds the
 * visible QFileDialog and hands it to a check that inspects it and then accepts or rejects it. One
 * temporary folder serves both as the config home, which is set before the desktop platform is
 * made, and as the start/chosen tree that the tests browse.
 */
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/platform.h"

using namespace Qt::StringLiterals;

// Drives the Qt folder dialog from inside its own event loop; a dialog that never shows up
// fails the test instead of blocking it.
class FolderDialogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<platform::Platform> desktop_;
    QTemporaryDir tmp_;

    // Polls every 10 ms. After 200 misses, roughly two seconds, it rejects each top-level QDialog
    // so that browse returns and the acted check fails instead of hanging the run.
    QString browseAndAct(const QString& startFolder, const std::function<void(QFileDialog&)>& act) {
        bool acted = false;
        QTimer poll;
        int tries = 0;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                // The timer stops before act runs, so it cannot fire again on the same dialog
                // while the check works or after the dialog closes.
                poll.stop();
                acted = true;
                act(*dialog);
            } else if (++tries > 200) {
                poll.stop();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(w))
                        d->reject();
            }
        });
        poll.start(10);
        const QString result =
            desktop_->folderDialog->browse(nullptr, u"Please select folder:"_s, startFolder);
        // QVERIFY returns from the enclosing function when it fails, so it is wrapped in a void
        // lambda. This helper itself must return a QString.
        [&] { QVERIFY2(acted, "the folder dialog did not open"); }();
        return result;
    }

  private slots:
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // Set before makeDesktopPlatform, so the platform sees a config home inside the temporary
        // folder rather than the user's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_.path()));
        desktop_ = platform::makeDesktopPlatform();
        QDir().mkpath(tmp_.path() + u"/start/chosen"_s);
    }

    void showsTheInstructionAndStartsInTheFolder() {
        const QString start = tmp_.path() + u"/start"_s;
        const QString result = browseAndAct(start, [&](QFileDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), u"Please select folder:"_s);
            QCOMPARE(dialog.labelText(QFileDialog::LookIn), u"Please select folder:"_s);
            QCOMPARE(dialog.fileMode(), QFileDialog::Directory);
            QVERIFY(dialog.testOption(QFileDialog::ShowDirsOnly));
            QCOMPARE(dialog.supportedSchemes(), QStringList{u"file"_s});
            QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(start).canonicalPath());
            dialog.reject();
        });
        // Rejecting the dialog yields an empty string, not the start folder.
        QCOMPARE(result, QString());
    }

    void missingStartFolderIsIgnored() {
        const QString missing = tmp_.path() + u"/gone"_s;
        browseAndAct(missing, [&](QFileDialog& dialog) {
            QVERIFY(dialog.directory().absolutePath() != missing);
            dialog.reject();
        });
    }

    void returnsTheFolderWithoutTrailingSeparator() {
        const QString start = tmp_.path() + u"/start"_s;
        const QString result = browseAndAct(start, [&](QFileDialog& dialog) {
            dialog.selectFile(start + u"/chosen/"_s);
            static_cast<QDialog&>(dialog).accept();
        });
        // The selection ends in a separator, and browse must hand back the folder without it.
        QCOMPARE(result, start + u"/chosen"_s);
    }

    void returnsTheRootAsSlash() {
        const QString result = browseAndAct(u"/"_s, [&](QFileDialog& dialog) {
            dialog.selectFile(u"/"_s);
            static_cast<QDialog&>(dialog).accept();
        });
        QCOMPARE(result, u"/"_s);
    }
};

QTEST_MAIN(FolderDialogTest)
#include "folder_dialog_test.moc"
