// Takes arbitrary bytes as the meta.xml of an OpenDocument package: every package that opens
// must take new values, be written to memory, and read them back from what was written.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/text.h"
#include "engine/odf/meta_part.h"
#include "engine/odf/odf_document.h"
#include "engine/zip/archive.h"
#include "memory_file.h"

namespace {

const std::string kType = "application/vnd.oasis.opendocument.text";

int packageWithMeta(std::string_view meta) {
    const int fd = ::memfd_create("package", MFD_CLOEXEC);
    engine::OutputFile out(fd);
    engine::zip::Writer writer(out);
    writer.addStored("mimetype", kType, 0x00210000, nullptr);
    writer.addStored("meta.xml", meta, 0x00210000, nullptr);
    writer.addStored("META-INF/manifest.xml",
                     "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
                     "manifest:1.0\"><manifest:file-entry manifest:full-path=\"/\" "
                     "manifest:media-type=\"" +
                         kType + "\"/></manifest:manifest>",
                     0x00210000, nullptr);
    writer.finish(engine::zip::Directory{});
    out.flush();
    return fd;
}

// Part of the input as a value where XML can hold it, so that odd text reaches the writer.
std::string valueFrom(std::string_view bytes) {
    std::string value(bytes.substr(0, 64));
    const bool storable =
        engine::isUtf8(value) && std::ranges::all_of(value, [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r';
        });
    return storable ? value : "plain";
}

std::unique_ptr<engine::Document> openPackage(int fd) {
    auto source = fuzz::sourceOf(fd);
    return engine::odf::open(source, engine::zip::readDirectory(*source));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int in = packageWithMeta(bytes);
    int saved = -1;
    std::unique_ptr<engine::Document> doc;
    try {
        doc = openPackage(in);
        for (engine::Property p : engine::kEveryProperty)
            (void)doc->property(p);
        doc->setProperty(engine::Property::Title, valueFrom(bytes) + "\r\n<&>");
        doc->setProperty(engine::Property::Keywords, valueFrom(bytes.substr(size / 2)) + ", b,,c");
        doc->setProperty(engine::Property::Category, "\xE4\xB8\xAD");
        doc->removeProperty(engine::Property::Company);
        // The file's history: a typed value, a link, and a record that goes as a whole.
        doc->setProperty(engine::Property::Revision, "3");
        doc->setProperty(engine::Property::EditingTime, "135");
        doc->setProperty(engine::Property::Created, "2026-12-24T09:30:00Z");
        doc->setProperty(engine::Property::Template, valueFrom(bytes) + "\t<&>");
        doc->setProperty(engine::Property::Status, valueFrom(bytes.substr(size / 3)));
        doc->removeProperty(engine::Property::LastPrinted);
        // The custom properties: the first removed, a text and a date added.
        if (const auto& custom = doc->storedCustom(); !custom.empty())
            doc->removeCustom(custom.begin()->first);
        doc->setCustom("Fuzz text", {engine::CustomType::Text, valueFrom(bytes) + "<&>", {}, {}});
        doc->setCustom("Fuzz date", {engine::CustomType::Date, "2026-12-24T09:30:00Z", {}, {}});
        saved = ::memfd_create("saved", MFD_CLOEXEC);
        engine::OutputFile out(saved);
        doc->writeTo(out, std::chrono::system_clock::time_point{});
        out.flush();
    } catch (const engine::FormatError&) {
        ::close(in);
        if (saved >= 0)
            ::close(saved);
        return 0;
    }
    // What was written must open, and hold every value as it was staged.
    try {
        auto again = openPackage(saved);
        for (engine::Property p : engine::kEveryProperty) {
            if (again->stored(p) != engine::odf::asStored(p, doc->value(p)))
                std::abort();
        }
        if (again->storedCustom() != doc->customProperties())
            std::abort();
    } catch (const engine::FormatError&) {
        std::abort();
    }
    ::close(in);
    ::close(saved);
    return 0;
}
