/*
 * Tests the presentation server that the window program talks to, together with its applications,
 * the opening of files and the run journal. The server hands out one shared application per
 * create() for as long as something references it. Once quit(), that application is no longer
 * running and its members throw ServerGone. Each failed open reports a numbered error whose
 * description names the operation, the file and the reason. Saves are recorded in the journal only
 * while a run begun through the server is alive.
 */
#include "engine/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/errors.h"
#include "engine/journal/journal.h"
#include "engine/run.h"

namespace {

TEST(PresentationServer, ApplicationLivesWhileReferencedUntilQuit) {
    auto server = engine::makePresentationServer();
    EXPECT_EQ(server->running(), nullptr);
    {
        auto app = server->create();
        EXPECT_EQ(app->name(), "Microsoft PowerPoint");
        EXPECT_EQ(server->create(), app) << "a second create reaches the running application";
        EXPECT_EQ(server->running(), app);
    }
    EXPECT_EQ(server->running(), nullptr)
        << "an invisible application ends with its last reference";

    {
        auto app = server->create();
        app->setVisible(engine::msoTrue);
        EXPECT_EQ(server->running(), app);
    }
    EXPECT_EQ(server->running(), nullptr)
        << "a visible application has no window that keeps it: it ends with its last reference";

    auto app = server->create();
    // The weak pointer does not keep the object alive, so expired() at the end shows that neither
    // the server nor quit() keeps a reference once both strong pointers are reset.
    std::weak_ptr<engine::Application> weak = app;
    // A second strong reference makes quit() act on an application still held elsewhere; both
    // pointers must go before the object does.
    auto held = app;
    app->quit();
    EXPECT_EQ(server->running(), nullptr) << "a quit application is not running while referenced";
    app.reset();
    held.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(PresentationServer, MembersFailAfterQuit) {
    auto server = engine::makePresentationServer();
    auto app = server->create();
    app->quit();
    try {
        (void)app->name();
        FAIL() << "expected an error";
    } catch (const engine::RuntimeError& e) {
        EXPECT_EQ(e.number(), static_cast<int>(engine::Error::ServerGone));
    }
    EXPECT_NE(server->create(), app) << "create after Quit starts a new application";
}

TEST(PresentationServer, OpenNamesOperationFileAndReason) {
    auto app = engine::makePresentationServer()->create();
    const auto folder = std::filesystem::path(::testing::TempDir()) / "open-errors";
    std::filesystem::create_directories(folder);
    // Any bytes that are not a zip package, a compound file or OpenDocument XML give
    // UnknownFormat, whatever the .pptx extension claims.
    std::ofstream(folder / "notes.pptx") << "plain text, not a package";
    // A document that reaches the window program's list is refused at its turn, by kind.
    std::filesystem::copy_file(std::filesystem::path(QUORVANE_TEST_DATA) / "ooxml/document.docx",
                               folder / "report.docx",
                               std::filesystem::copy_options::overwrite_existing);

    struct Case {
        std::string file;
        engine::Error error;
        std::string description;
    };
    // Open is given the full path, yet each description names only the file as the case lists it.
    const Case cases[] = {
        {"missing.pptx", engine::Error::FileNotFound,
         "Presentations.Open : Quorvane cannot open \"missing.pptx\": the file does not exist."},
        {"notes.pptx", engine::Error::UnknownFormat,
         "Presentations.Open : Quorvane cannot open \"notes.pptx\": the file is not an office "
         "document (it is neither a zip package, a compound file nor an OpenDocument XML "
         "file)."},
        {"report.docx", engine::Error::NotEditable,
         "Presentations.Open : Quorvane cannot open \"report.docx\": the file is not a "
         "presentation (it is a text document)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            app->presentations()->open((folder / c.file).string(), engine::msoFalse,
                                       engine::msoFalse, engine::msoTrue);
            FAIL() << "expected an error";
        } catch (const engine::RuntimeError& e) {
            EXPECT_EQ(e.number(), static_cast<int>(c.error));
            EXPECT_EQ(e.description(), c.description);
        }
    }
    // Failed opens add nothing, so the collection stays empty and asking for an active
    // presentation throws.
    EXPECT_EQ(app->presentations()->count(), 0);
    EXPECT_THROW(app->activePresentation(), engine::RuntimeError);
}

// The window program begins a run through the server; saves belong to it while it lives.
TEST(PresentationServer, SavesAreRecordedInTheRunThatIsBegun) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "server-run";
    // Clearing the folder first matters for two reasons: a journal left by an earlier run in the
    // same TempDir would make runs.size() exceed 1, and copy_file without overwrite would throw on
    // an existing deck.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto deck = folder / "deck.pptx";
    std::filesystem::copy_file(std::filesystem::path(QUORVANE_TEST_DATA) / "ooxml/deck.pptx", deck);
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    // XDG_STATE_HOME must be set before this call, so that the journal's default folder lies
    // inside the scratch folder.
    const std::string journal = engine::journal::defaultFolder();

    auto server = engine::makePresentationServer();
    // Each call creates an application, opens the deck, sets Title, saves and quits, so the second
    // call starts afresh after the run has ended.
    const auto saveTitle = [&](const std::string& title) {
        auto app = server->create();
        app->presentations()->open(deck.string(), engine::msoFalse, engine::msoFalse,
                                   engine::msoTrue);
        app->activePresentation()->builtInDocumentProperties()->setItem("Title", title);
        app->activePresentation()->save();
        app->quit();
    };
    {
        // The run lives only within this block, so the save at the second call happens outside any
        // run.
        const auto run = server->beginRun("quorvane");
        saveTitle("Inside the run");
        const auto runs = engine::journal::runs(journal);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].id, run->id());
        EXPECT_EQ(runs[0].program, "quorvane");
        // The single entry records the deck's path exactly as it was passed to open.
        ASSERT_EQ(runs[0].entries.size(), 1u);
        EXPECT_EQ(runs[0].entries[0].path, deck.string());
    }
    saveTitle("After the run");
    EXPECT_EQ(engine::journal::runs(journal).size(), 1u)
        << "a save outside any run is not recorded";
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
