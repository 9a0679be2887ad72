/*
 * Serves the engine's own presentation application through the automation interfaces: a server
 * hands out one shared application, which opens files into documents, shows them as presentations
 * with built-in properties, and saves them through the current run. The server keeps only a weak
 * reference, so the application ends when the last object holding it goes, whether a caller's
 * reference or a presentation, collection or property object. Every member first checks that Quit
 * has not been called and reports failures as RuntimeError, naming the member before the reason.
 */
#include "engine/application.h"

#include <filesystem>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/translation.h"
#include "engine/formats/formats.h"
#include "engine/io/file_io.h"
#include "engine/journal/journal.h"
#include "engine/run.h"

namespace engine {

namespace {

// The name that callers compare with to recognise the application they drive.
constexpr const char* kApplicationName = "Microsoft PowerPoint";

// Every automation failure ends here, with the message spelled as member, spaced colon, reason, as
// in "Presentations.Open : Quorvane cannot open ...", and the error code carried as its integer.
[[noreturn]] void failMember(Error code, const std::string& member, const std::string& reason) {
    throw RuntimeError(static_cast<int>(code), member + " : " + reason);
}

// One file that the application holds open.
struct OpenFile {
    std::string name;
    std::string path;  // absolute, as the journal records it
    bool readOnly = false;
    std::unique_ptr<Document> document;  // null once the application has quit
};

class PresentationServer;

class EngineApplication final : public Application,
                                public std::enable_shared_from_this<EngineApplication> {
  public:
    explicit EngineApplication(std::weak_ptr<PresentationServer> server)
        : server_(std::move(server)) {}

    std::string name() const override {
        ensureRunning("Application.Name");
        return kApplicationName;
    }
    // No window shows it, so nothing comes under the user's control that should outlive the
    // callers: the application still ends with its last reference.
    void setVisible(int) override { ensureRunning("Application.Visible"); }
    void setDisplayAlerts(int) override { ensureRunning("Application.DisplayAlerts"); }
    std::shared_ptr<Presentations> presentations() override;
    std::shared_ptr<Presentation> activePresentation() override;
    void quit() override;

    // Called at the top of each member, so after quit() every object handed out, which still holds
    // this application, fails instead of reaching documents that quit() has freed.
    void ensureRunning(const char* member) const {
        if (quit_)
            failMember(Error::ServerGone, member, _("the application has quit"));
    }
    std::shared_ptr<OpenFile> openFile(const std::string& path, bool readOnly);
    int openCount() const { return static_cast<int>(files_.size()); }
    bool save(OpenFile& file);

  private:
    std::weak_ptr<PresentationServer> server_;
    bool quit_ = false;
    std::vector<std::shared_ptr<OpenFile>> files_;  // the last one is active
};

class PresentationServer final : public Server,
                                 public std::enable_shared_from_this<PresentationServer> {
  public:
    // Hands back the live application while anything holds it; once every reference is gone, or
    // after quit() has called forget(), a fresh one starts with no open files.
    std::shared_ptr<Application> create() override {
        if (auto app = running_.lock())
            return app;
        auto app = std::make_shared<EngineApplication>(weak_from_this());
        running_ = app;
        return app;
    }
    std::shared_ptr<Application> running() override { return running_.lock(); }
    // The run writes into the journal's default folder; only a weak reference is kept, so saves
    // stop belonging to it as soon as the caller drops it.
    std::shared_ptr<Run> beginRun(const std::string& program) override {
        auto run =
            std::make_shared<Run>(Run::Options{program, journal::defaultFolder(), {}, false, {}});
        run_ = run;
        return run;
    }
    // The run that saves belong to now; nullptr between runs.
    std::shared_ptr<Run> currentRun() const { return run_.lock(); }

    void forget() { running_.reset(); }

  private:
    std::weak_ptr<EngineApplication> running_;
    std::weak_ptr<Run> run_;
};

class EngineProperties final : public DocumentProperties {
  public:
    EngineProperties(std::shared_ptr<EngineApplication> app, std::shared_ptr<OpenFile> file)
        : app_(std::move(app)), file_(std::move(file)) {}

    void setItem(const std::string& name, const std::string& value) override {
        document("BuiltInDocumentProperties.Item").setProperty(lookup(name), value);
    }

  private:
    // ensureRunning comes first: after quit() the file's document is null, and this check keeps it
    // from being dereferenced.
    Document& document(const char* member) const {
        app_->ensureRunning(member);
        return *file_->document;
    }
    // Names are matched by propertyFromName; any name it does not know throws UnknownProperty and
    // nothing is set.
    static Property lookup(const std::string& name) {
        if (auto property = propertyFromName(name))
            return *property;
        failMember(
            Error::UnknownProperty, "BuiltInDocumentProperties.Item",
            engine::format(_("there is no built-in property named \"%s\"; the names are Title, "
                             "Subject, Author, Manager, Company, Category, Keywords and Comments"),
                           name.c_str()));
    }

    std::shared_ptr<EngineApplication> app_;
    std::shared_ptr<OpenFile> file_;
};

class EnginePresentation final : public Presentation {
  public:
    EnginePresentation(std::shared_ptr<EngineApplication> app, std::shared_ptr<OpenFile> file)
        : app_(std::move(app)), file_(std::move(file)) {}

    std::string name() const override {
        app_->ensureRunning("Presentation.Name");
        return file_->name;
    }
    std::shared_ptr<DocumentProperties> builtInDocumentProperties() override {
        app_->ensureRunning("Presentation.BuiltInDocumentProperties");
        return std::make_shared<EngineProperties>(app_, file_);
    }
    void save() override {
        app_->ensureRunning("Presentation.Save");
        // A read-only open is refused before app_->save runs, so nothing is written for it.
        if (file_->readOnly)
            failMember(Error::PermissionDenied, "Presentation.Save",
                       engine::format(_("Quorvane cannot save \"%s\": it was opened read-only."),
                                      file_->name.c_str()));
        // Format errors from writing are rethrown with the member and the file's name; other
        // exceptions pass through unchanged.
        try {
            app_->save(*file_);
        } catch (const FormatError& e) {
            failMember(e.code(), "Presentation.Save",
                       engine::format(_("Quorvane cannot save \"%s\": %s."), file_->name.c_str(),
                                      e.description().c_str()));
        }
    }

  private:
    std::shared_ptr<EngineApplication> app_;
    std::shared_ptr<OpenFile> file_;
};

class EnginePresentations final : public Presentations {
  public:
    explicit EnginePresentations(std::shared_ptr<EngineApplication> app) : app_(std::move(app)) {}

    int count() const override {
        app_->ensureRunning("Presentations.Count");
        return app_->openCount();
    }
    std::shared_ptr<Presentation> open(const std::string& fileName, int readOnly, int,
                                       int) override {
        // Only msoTrue (-1) asks for read-only; any other value, 1 included, opens the file
        // writable. The untitled and window arguments are ignored.
        return std::make_shared<EnginePresentation>(app_,
                                                    app_->openFile(fileName, readOnly == msoTrue));
    }

  private:
    std::shared_ptr<EngineApplication> app_;
};

std::shared_ptr<Presentations> EngineApplication::presentations() {
    ensureRunning("Application.Presentations");
    // shared_from_this needs this object to be owned by a shared_ptr, as create() makes it; each
    // collection then keeps the application alive.
    return std::make_shared<EnginePresentations>(shared_from_this());
}

std::shared_ptr<Presentation> EngineApplication::activePresentation() {
    ensureRunning("Application.ActivePresentation");
    if (files_.empty())
        failMember(Error::NoActivePresentation, "Application.ActivePresentation",
                   _("no presentation is open"));
    return std::make_shared<EnginePresentation>(shared_from_this(), files_.back());
}

std::shared_ptr<OpenFile> EngineApplication::openFile(const std::string& path, bool readOnly) {
    ensureRunning("Presentations.Open");
    auto file = std::make_shared<OpenFile>();
    file->name = fileNameOf(path);
    // Resolved against the current directory at open time, so a later change of directory does not
    // move where saves go.
    file->path = std::filesystem::absolute(path).string();
    file->readOnly = readOnly;
    try {
        file->document = openPresentation(path);
    } catch (const FormatError& e) {
        failMember(e.code(), "Presentations.Open",
                   engine::format(_("Quorvane cannot open \"%s\": %s."), file->name.c_str(),
                                  e.description().c_str()));
    }
    // Recorded only after the document opened; a failed open throws above and leaves the open
    // count unchanged.
    files_.push_back(file);
    return file;
}

bool EngineApplication::save(OpenFile& file) {
    const auto server = server_.lock();
    // A save belongs to the server's current run when there is one; with no server or no run, a
    // one-off Run with default options does it.
    if (const auto run = server ? server->currentRun() : nullptr)
        return run->save(*file.document, file.path);
    return Run(Run::Options{}).save(*file.document, file.path);
}

void EngineApplication::quit() {
    ensureRunning("Application.Quit");
    // Marked first, so that any member called afterwards, through any object still held, fails
    // with ServerGone.
    quit_ = true;
    for (auto& file : files_)
        file->document.reset();  // unsaved changes are dropped, as on closing without saving
    files_.clear();
    // The server forgets this application, so the next create() starts a new one even while
    // callers still hold this one.
    if (auto server = server_.lock())
        server->forget();
}

}  // namespace

std::shared_ptr<Server> makePresentationServer() {
    return std::make_shared<PresentationServer>();
}

}  // namespace engine
