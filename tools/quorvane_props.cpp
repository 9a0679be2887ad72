// quorvane-props: shows or sets the built-in properties of presentations from a script.

#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document.h"
#include "engine/runtime_error.h"

namespace {

constexpr std::string_view kUsage =
    R"(Usage:
  quorvane-props show [--json] FILE...
  quorvane-props set [--title T | --title-from-filename] [--subject S] [--author A]
                     [--manager M] [--company C] [--category C] [--keywords K]
                     [--comments C] FILE...
  quorvane-props --help

Shows or sets the built-in document properties (Title, Subject, Author, Manager, Company,
Category, Keywords, Comments) of presentations: .pptx .pptm .ppsx .ppsm .potx .potm and
.ppt .pps .pot. Files are recognised by their content, not their name.

show   prints the eight properties of each file; with --json, one JSON array of objects
       with the keys "file" and the property names.
set    writes only the properties that are named; an empty value empties a property.
       --title-from-filename sets the Title to the file's name with its extension.
       The file is replaced safely: a new file is written beside it, flushed, read back
       and only then renamed over the original, keeping its permissions.

Files are processed in order. An error for one file is reported on standard error as
"FILE: reason" and the run goes on with the next file.

Exit status: 0 when every file succeeded, 1 when any file failed, 2 on a usage error.
)";

constexpr int kUsageError = 2;

struct Options {
    bool json = false;
    bool titleFromFileName = false;
    std::vector<std::pair<engine::Property, std::string>> values;
    std::vector<std::string> files;
};

int usageError(const std::string& message) {
    std::cerr << "quorvane-props: " << message << "\nTry 'quorvane-props --help'.\n";
    return kUsageError;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string fileNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void show(const std::string& path, const engine::Document& document, bool json, bool first) {
    if (json) {
        std::cout << (first ? "\n" : ",\n") << "  {\"file\": " << jsonString(path);
        for (engine::Property p : engine::kAllProperties)
            std::cout << ", " << jsonString(engine::propertyName(p)) << ": "
                      << jsonString(document.property(p));
        std::cout << "}";
        return;
    }
    std::cout << path << "\n";
    for (engine::Property p : engine::kAllProperties)
        std::cout << "  " << engine::propertyName(p) << ": " << document.property(p) << "\n";
}

// Parses the arguments after the command; returns a message on a usage error.
std::optional<std::string> parse(bool set, int argc, char** argv, Options& options) {
    bool filesOnly = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (filesOnly || !arg.starts_with("--")) {
            options.files.emplace_back(arg);
        } else if (arg == "--") {
            filesOnly = true;
        } else if (!set && arg == "--json") {
            options.json = true;
        } else if (set && arg == "--title-from-filename") {
            options.titleFromFileName = true;
        } else {
            std::optional<engine::Property> named;
            for (engine::Property p : engine::kAllProperties) {
                std::string option = "--" + std::string(engine::propertyName(p));
                for (char& c : option)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (set && arg == option)
                    named = p;
            }
            if (!named)
                return "unknown option '" + std::string(arg) + "'";
            if (i + 1 >= argc)
                return "option '" + std::string(arg) + "' needs a value";
            options.values.emplace_back(*named, argv[++i]);
        }
    }
    for (const auto& [property, value] : options.values) {
        if (property == engine::Property::Title && options.titleFromFileName)
            return "--title and --title-from-filename cannot be used together";
    }
    if (set && options.values.empty() && !options.titleFromFileName)
        return "set needs at least one property to write";
    if (options.files.empty())
        return "no file given";
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc < 2)
        return usageError("no command given");
    const std::string_view command = argv[1];
    if (command != "show" && command != "set")
        return usageError("unknown command '" + std::string(command) + "'");
    const bool set = command == "set";
    Options options;
    if (auto error = parse(set, argc, argv, options))
        return usageError(*error);

    int status = 0;
    bool first = true;
    if (options.json)
        std::cout << "[";
    for (const std::string& path : options.files) {
        try {
            auto document = engine::openDocument(path);
            if (!set) {
                show(path, *document, options.json, first);
                first = false;
                continue;
            }
            if (options.titleFromFileName)
                document->setProperty(engine::Property::Title, fileNameOf(path));
            for (const auto& [property, value] : options.values)
                document->setProperty(property, value);
            document->save(std::chrono::system_clock::now());
        } catch (const engine::RuntimeError& e) {
            std::cout.flush();
            std::cerr << path << ": " << e.description() << "\n";
            status = 1;
        }
    }
    if (options.json)
        std::cout << (first ? "]\n" : "\n]\n");
    return status;
}
