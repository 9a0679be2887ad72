#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "engine/document.h"
#include "engine/json_text.h"
#include "engine/text.h"
#include "report.h"

namespace props {

using engine::Property;
using json = nlohmann::ordered_json;

int show(const std::vector<std::string>& files, Format format) {
    int status = 0;
    json array = json::array();
    if (format == Format::Csv) {
        std::cout << kSourceFile << "," << kKind;
        for (Property p : engine::kAllProperties)
            std::cout << "," << engine::propertyName(p);
        std::cout << "\r\n";
    }
    const auto csvOutput =
        ::isatty(STDOUT_FILENO) ? engine::CsvOutput::Terminal : engine::CsvOutput::Exact;
    Progress progress(files.size());
    for (const std::string& path : files) {
        const bool ok = perFile(path, [&] {
            const auto document = engine::openDocument(path);
            clearProgress();
            if (format == Format::Json) {
                json object = {{std::string(kSourceFile), engine::textToJson(path)},
                               {std::string(kKind), engine::kindName(document->kind())}};
                for (Property p : engine::kAllProperties)
                    object[std::string(engine::propertyName(p))] =
                        engine::textToJson(document->property(p));
                array.push_back(std::move(object));
            } else if (format == Format::Csv) {
                // Appended piece by piece: GCC 12 sees a false overlap in "," + text at -O3.
                std::string line = engine::csvField(path, csvOutput);
                line += ',';
                line += engine::kindName(document->kind());
                for (Property p : engine::kAllProperties) {
                    line += ',';
                    line += engine::csvField(document->property(p), csvOutput,
                                             engine::propertyName(p));
                }
                std::cout << line << "\r\n";
            } else {
                std::cout << engine::printable(path, engine::Backslash::Escaped) << "\n";
                for (Property p : engine::kAllProperties)
                    std::cout << "  " << engine::propertyName(p) << ": "
                              << engine::printable(document->property(p),
                                                   engine::Backslash::Escaped)
                              << "\n";
            }
        });
        progress.fileDone(ok);
        if (!ok)
            status = 1;
    }
    if (format == Format::Json)
        std::cout << array.dump(2) << "\n";
    return status;
}

}  // namespace props
