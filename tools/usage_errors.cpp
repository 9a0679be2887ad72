#include "usage_errors.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <regex>

#include "engine/core/translation.h"

namespace props {

using engine::_;
using engine::format;
using engine::plural;

namespace {

// CLI11 hands over its English sentence only; the option, value or count it names is read
// back from it. A value may hold a line break, which . does not match.
constexpr const char* kAny = "([\\s\\S]*)";

bool read(const std::string& message, const std::string& pattern, std::smatch& parts) {
    return std::regex_match(message, parts, std::regex(pattern));
}

// The arguments that fit nowhere, in the order given: unknown options, or operands past those
// that the command takes. CLI11's own list runs backwards. Nullopt when none is left over.
std::optional<std::string> extras(const CLI::ExtrasError& error, const CLI::App& app) {
    const auto commands = app.get_subcommands();
    const CLI::App* command = !commands.empty() && commands.front()->get_name() == error.get_name()
                                  ? commands.front()
                                  : nullptr;
    const std::vector<std::string> given = (command ? command : &app)->remaining();
    std::string list;
    for (const std::string& argument : given)
        list += (list.empty() ? "" : " ") + argument;
    const size_t n = given.size();
    if (n == 0)
        return std::nullopt;
    // Before the command, where no operand can stand, only options are left over.
    if (!command)
        return format(plural("unknown option %s", "unknown options %s", n), list.c_str());
    const std::string& name = command->get_name();
    if (given.front().size() > 1 && given.front().front() == '-')
        // TRANSLATORS: the command (show, set, history, undo), then the options as given.
        return format(plural("%s has no option %s", "%s has no options %s", n), name.c_str(),
                      list.c_str());
    // TRANSLATORS: the command (show, set, history, undo), then the arguments as given.
    return format(plural("unexpected argument for %s: %s", "unexpected arguments for %s: %s", n),
                  name.c_str(), list.c_str());
}

}  // namespace

std::string usageErrorInWords(const CLI::ParseError& error, const CLI::App& app) {
    const std::string message = error.what();
    std::smatch m;
    if (const auto* extra = dynamic_cast<const CLI::ExtrasError*>(&error))
        if (auto words = extras(*extra, app))
            return *words;
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (message == "A subcommand is required") {
            for (const std::string& argument : app.remaining())
                if (argument.empty() || argument.front() != '-')
                    return format(_("unknown command \"%s\" (the commands are show, set, clean, "
                                    "history and undo)"),
                                  argument.c_str());
            return _("no command given");
        }
        if (read(message, std::string(kAny) + " is required", m))
            return format(_("%s must be given"), m.str(1).c_str());
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) &&
        read(message, "(\\S+) excludes " + std::string(kAny), m))
        return format(_("%s and %s cannot be used together"), m.str(1).c_str(), m.str(2).c_str());
    if (dynamic_cast<const CLI::RequiresError*>(&error) &&
        read(message, "(\\S+) requires " + std::string(kAny), m))
        return format(_("%s needs %s"), m.str(1).c_str(), m.str(2).c_str());
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // An option at the end of the line, or before another option, without its value.
        if (read(message, std::string("(\\S+): \\d+ required ") + kAny + " missing", m))
            return format(_("%s needs a value"), m.str(1).c_str());
        // A single value given twice.
        if (read(message, "(\\S+): At Most 1 required but received \\d+", m))
            return format(_("%s can be given only once"), m.str(1).c_str());
    }
    // A switch given a value that is not one of true, false, yes, no, on, off or a number.
    if (dynamic_cast<const CLI::ConversionError*>(&error) &&
        read(message, std::string("Could not convert: (\\S+) = ") + kAny, m))
        return format(_("the value \"%s\" of %s is not valid"), m.str(2).c_str(), m.str(1).c_str());
    if (dynamic_cast<const CLI::ValidationError*>(&error) &&
        read(message, std::string("(\\S+): Value ") + kAny + " not in range (\\d+) to (\\d+)", m))
        return format(_("%s takes a whole number from %s to %s, not \"%s\""), m.str(1).c_str(),
                      m.str(3).c_str(), m.str(4).c_str(), m.str(2).c_str());
    // CLI11's own words for what this tool's options cannot bring about.
    return format(_("the command line cannot be read: %s"), message.c_str());
}

}  // namespace props
