#pragma once

#include <QPoint>
#include <QString>

namespace platform {

class Shell {
  public:
    virtual ~Shell() = default;
    virtual void openUrl(const QString& url) = 0;
    virtual void openFolder(const QString& path) = 0;
};

class EventPump {
  public:
    virtual ~EventPump() = default;
    // Lets pending window events run.
    virtual void doEvents() = 0;
};

class Screen {
  public:
    virtual ~Screen() = default;
    // The pointer's position in global screen coordinates.
    virtual QPoint cursorPos() = 0;
};

class Random {
  public:
    virtual ~Random() = default;
    virtual void randomize() = 0;  // seeds from the time of day
    virtual double rnd() = 0;      // uniform in [0, 1)
};

class Program {
  public:
    virtual ~Program() = default;
    // Ends the program at once: no further step of any handler runs.
    [[noreturn]] virtual void end() = 0;
};

}  // namespace platform
