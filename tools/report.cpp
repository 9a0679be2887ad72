#include "report.h"

#include <iostream>
#include <new>

#include "engine/runtime_error.h"
#include "engine/text.h"

namespace props {

int usageError(const std::string& message) {
    std::cerr << kProgram << ": " << engine::printable(message) << "\nTry '" << kProgram
              << " --help'.\n";
    return kUsageError;
}

int commandFailed(const std::exception& e) {
    std::cout.flush();
    std::cerr << kProgram << ": " << engine::printable(e.what()) << "\n";
    return 1;
}

void report(const std::string& path, const std::string& reason) {
    std::cout.flush();
    std::cerr << engine::printable(path) << ": " << engine::printable(reason) << "\n";
}

bool perFile(const std::string& path, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const engine::RuntimeError& e) {
        report(path, e.description());
    } catch (const std::bad_alloc&) {
        report(path, "there is not enough memory to process the file");
    } catch (const std::exception& e) {
        report(path, e.what());
    } catch (...) {
        report(path, "an unexpected error occurred");
    }
    return false;
}

}  // namespace props
