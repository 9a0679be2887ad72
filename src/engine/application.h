#pragma once

#include <memory>
#include <string>

namespace engine {

class Run;

// The automation object model of a presentation application, as the program drives it:
// the members it calls and nothing more. The engine serves it as "PowerPoint.Application";
// tests serve fakes of it. Every member may throw RuntimeError.

inline constexpr int msoTrue = -1;
inline constexpr int msoFalse = 0;

class DocumentProperties {
  public:
    virtual ~DocumentProperties() = default;
    // The collection's default member, indexed by a built-in property's name.
    virtual void setItem(const std::string& name, const std::string& value) = 0;
};

class Presentation {
  public:
    virtual ~Presentation() = default;
    virtual std::string name() const = 0;  // the file name with its extension
    virtual std::shared_ptr<DocumentProperties> builtInDocumentProperties() = 0;
    virtual void save() = 0;
};

class Presentations {
  public:
    virtual ~Presentations() = default;
    virtual int count() const = 0;  // for tests: what the application holds open
    virtual std::shared_ptr<Presentation> open(const std::string& fileName, int readOnly,
                                               int untitled, int withWindow) = 0;
};

class Application {
  public:
    virtual ~Application() = default;
    virtual std::string name() const = 0;  // the default member
    virtual void setVisible(int value) = 0;
    virtual void setDisplayAlerts(int value) = 0;
    virtual std::shared_ptr<Presentations> presentations() = 0;
    virtual std::shared_ptr<Presentation> activePresentation() = 0;
    virtual void quit() = 0;
};

// An in-process automation server: the source of one class's application object.
class Server {
  public:
    virtual ~Server() = default;
    // Starts the application, or reaches the one that runs.
    virtual std::shared_ptr<Application> create() = 0;
    // The running application, or nullptr when none runs.
    virtual std::shared_ptr<Application> running() = 0;
    // Begins a run of saves named after `program`: until the caller drops it, every save of
    // this server's application belongs to it. nullptr from a server that keeps no runs.
    virtual std::shared_ptr<Run> beginRun(const std::string& program) = 0;
};

// Quorvane's own presentation application, which edits files directly. It lives while a
// caller holds a reference, until its Quit. It has no window for the user, so being made
// visible keeps it no longer: a caller that fails and lets go leaves nothing running, and no
// file open.
std::shared_ptr<Server> makePresentationServer();

}  // namespace engine
