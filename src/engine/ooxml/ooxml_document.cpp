#include "engine/document.h"
#include "engine/errors.h"

namespace engine::ooxml {

std::unique_ptr<Document> open(const std::string&) {
    fail(Error::UnknownFormat, "no document format is available for this kind of file yet");
}

}  // namespace engine::ooxml
