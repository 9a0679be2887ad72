#include "engine/document.h"
#include "engine/errors.h"

namespace engine::cfb {

std::unique_ptr<Document> open(const std::string&) {
    fail(Error::UnknownFormat, "no document format is available for this kind of file yet");
}

}  // namespace engine::cfb
