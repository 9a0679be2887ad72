#include "engine/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/errors.h"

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
    std::weak_ptr<engine::Application> weak = app;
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
    std::ofstream(folder / "notes.pptx") << "plain text, not a package";

    struct Case {
        std::string file;
        engine::Error error;
        std::string description;
    };
    const Case cases[] = {
        {"missing.pptx", engine::Error::FileNotFound,
         "Presentations.Open : Quorvane cannot open \"missing.pptx\": the file does not exist."},
        {"notes.pptx", engine::Error::UnknownFormat,
         "Presentations.Open : Quorvane cannot open \"notes.pptx\": the file is not a "
         "presentation (it is neither a zip package nor a compound file)."},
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
    EXPECT_EQ(app->presentations()->count(), 0);
    EXPECT_THROW(app->activePresentation(), engine::RuntimeError);
}

}  // namespace
