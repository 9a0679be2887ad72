#include "platform/error_trap.h"

#include <QCoreApplication>
#include <exception>
#include <optional>

#include "platform/addresses.h"
#include "platform/platform.h"
#include "platform/runtime_errors.h"

namespace platform {

namespace {

// Runs `action`; returns the failure's description, or nothing when it succeeded. This is
// where any error becomes a report: a run-time error with its description, and any other
// (an automation error, as the server gives it no number) with its text. Ending the
// program is not an error and passes through.
template <typename Action>
std::optional<QString> attempt(const Action& action) {
    try {
        action();
        return std::nullopt;
    } catch (const RuntimeError& e) {
        return descriptionOf(e);
    } catch (const std::bad_alloc&) {
        return QCoreApplication::translate("ErrorTrap", "Out of memory");
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
}

}  // namespace

QString ErrorTrap::reportText(const QString& description, const QString& location, int label) {
    return description + QStringLiteral("\r\n") + location +
           QCoreApplication::translate("ErrorTrap", "at line %1").arg(label) +
           QStringLiteral("\r\r") +
           QCoreApplication::translate("ErrorTrap", "Please email screenshot of this message to %1")
               .arg(Addresses::SupportEmail);
}

void ErrorTrap::report(int label, const QString& description) const {
    msgBox(reportText(description, location_, label), Buttons::Ok,
           QCoreApplication::translate("ErrorTrap", "Application Error"), Icon::Exclamation);
}

void ErrorTrap::step(int label, const std::function<void()>& action) const {
    if (auto failure = attempt(action))
        report(label, *failure);
}

bool ErrorTrap::test(int label, const std::function<bool()>& condition) const {
    bool result = true;
    if (auto failure = attempt([&] { result = condition(); }))
        report(label, *failure);
    return result;
}

}  // namespace platform
