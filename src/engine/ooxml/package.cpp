#include "engine/ooxml/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "engine/errors.h"
#include "engine/ooxml/xml_part.h"

namespace engine::ooxml {

namespace {

// Property parts, content types and relationships are small; a larger one is not trusted
// into memory.
constexpr zip_uint64_t kMaxPartSize = 16u << 20;

constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kOfficeDocumentStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
constexpr std::array<const char*, 2> kCoreRelationships = {
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/"
    "core-properties"};
constexpr std::array<const char*, 2> kExtendedRelationships = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties"};
constexpr const char* kSignatureOrigin =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin";

constexpr std::array<std::string_view, 6> kPresentationTypes = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroenabled.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroenabled.main+xml",
    "application/vnd.ms-powerpoint.template.macroenabled.main+xml"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// What a package holds when it is not a presentation, in the user's words.
std::string describeOtherDocument(const std::string& contentType) {
    const std::string type = lower(contentType);
    if (type.find("wordprocessingml") != std::string::npos ||
        type.find("ms-word") != std::string::npos)
        return "it is a word-processing document";
    if (type.find("spreadsheetml") != std::string::npos ||
        type.find("ms-excel") != std::string::npos)
        return "it is a spreadsheet";
    if (type.find("ms-visio") != std::string::npos)
        return "it is a drawing";
    if (type.find("xps") != std::string::npos)
        return "it is an XPS document";
    if (type.empty())
        return "its main part has no content type";
    return "its main part is of type \"" + contentType + "\"";
}

[[noreturn]] void notAPresentation(const std::string& why) {
    fail(Error::NotAPresentation, "the file is not a presentation (" + why + ")");
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Relationship {
    std::string type;
    std::string target;
};

}  // namespace

bool samePartName(std::string_view a, std::string_view b) {
    return lower(a) == lower(b);
}

std::string resolvePartName(const std::string& sourceFolder, const std::string& target) {
    std::string path = percentDecoded(target.substr(0, target.find_first_of("#?")));
    if (!path.starts_with('/'))
        path = sourceFolder + path;
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = std::min(path.find('/', start), path.size());
        std::string segment = path.substr(start, slash - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string name;
    for (const std::string& segment : segments)
        name += (name.empty() ? "" : "/") + segment;
    return name;
}

std::unique_ptr<Package> Package::open(const std::string& path) {
    std::unique_ptr<Package> package(new Package);
    package->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (package->fd_ < 0)
        failFromErrno(errno, "open");
    struct stat st {};
    if (::fstat(package->fd_, &st) != 0)
        failFromErrno(errno, "examine");
    package->identity_ = FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    package->directory_ = zip::readDirectory(package->fd_, static_cast<uint64_t>(st.st_size));
    package->load();
    return package;
}

Package::~Package() {
    if (zip_)
        zip_discard(zip_);
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<size_t> Package::find(const std::string& partName) const {
    auto it = byName_.find(lower(partName));
    return it == byName_.end() ? std::nullopt : std::optional<size_t>(it->second);
}

std::string Package::read(size_t entry) const {
    const std::string& name = directory_.entries[entry].name;
    zip_stat_t st;
    if (zip_stat_index(zip_, entry, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        fail(Error::Damaged, "the part \"" + name + "\" cannot be read");
    if (st.size > kMaxPartSize)
        fail(Error::Damaged, "the part \"" + name + "\" is too large to be a property part");
    zip_file_t* file = zip_fopen_index(zip_, entry, 0);
    if (!file)
        fail(Error::Damaged, "the part \"" + name + "\" cannot be read (" +
                                 zip_error_strerror(zip_get_error(zip_)) + ")");
    std::string bytes(static_cast<size_t>(st.size), '\0');
    zip_int64_t n = zip_fread(file, bytes.data(), bytes.size());
    // A further byte beyond the stated size means the size lied.
    char extra = 0;
    bool ok = n == static_cast<zip_int64_t>(bytes.size()) && zip_fread(file, &extra, 1) == 0;
    std::string why = ok ? "" : zip_file_strerror(file);
    zip_fclose(file);
    if (!ok)
        fail(Error::Damaged, "the part \"" + name + "\" cannot be read (" + why + ")");
    return bytes;
}

void Package::load() {
    // libzip inflates the parts we read; it reads the same open file.
    int err = 0;
    zip_ = zip_open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), ZIP_RDONLY, &err);
    if (!zip_) {
        zip_error_t error;
        zip_error_init_with_code(&error, err);
        std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        fail(Error::Damaged, "the zip package is damaged (" + why + ")");
    }
    const auto& entries = directory_.entries;
    if (zip_get_num_entries(zip_, 0) != static_cast<zip_int64_t>(entries.size()))
        fail(Error::Damaged, "the zip package is damaged (its directory is inconsistent)");
    for (size_t i = 0; i < entries.size(); ++i) {
        const char* name = zip_get_name(zip_, i, ZIP_FL_ENC_RAW);
        if (!name || entries[i].name != name)
            fail(Error::Damaged, "the zip package is damaged (its directory is inconsistent)");
        if (!byName_.emplace(lower(entries[i].name), i).second)
            fail(Error::Damaged,
                 "the zip package is damaged (two entries are named \"" + entries[i].name + "\")");
    }

    auto contentTypes = find("[Content_Types].xml");
    auto packageRels = find("_rels/.rels");
    if (!contentTypes || !packageRels)
        notAPresentation("it is a zip archive, not an office document");
    contentTypes_ = *contentTypes;
    relationships_ = *packageRels;

    XmlPart rels(read(relationships_), entries[relationships_].name);
    if (!isElement(rels.root(), ns::kRelationships, "Relationships"))
        fail(Error::Damaged, "its package relationships are not a relationships part");
    std::vector<Relationship> relationships;
    for (pugi::xml_node n : rels.root().children()) {
        if (isElement(n, ns::kRelationships, "Relationship") &&
            std::string_view(n.attribute("TargetMode").value()) != "External")
            relationships.push_back({n.attribute("Type").value(), n.attribute("Target").value()});
    }
    // The standard type wins over the older one when a package carries both.
    auto related = [&](auto types) -> const Relationship* {
        for (std::string_view type : types) {
            for (const Relationship& r : relationships) {
                if (r.type == type)
                    return &r;
            }
        }
        return nullptr;
    };

    const Relationship* main =
        related(std::array<std::string_view, 2>{kOfficeDocument, kOfficeDocumentStrict});
    if (!main)
        notAPresentation("the package holds no main document");
    strict_ = main->type == kOfficeDocumentStrict;
    const std::string mainName = resolvePartName("", main->target);
    if (!find(mainName))
        fail(Error::Damaged, "its main part \"" + mainName + "\" is missing");

    XmlPart types(read(contentTypes_), entries[contentTypes_].name);
    if (!isElement(types.root(), ns::kContentTypes, "Types"))
        fail(Error::Damaged, "its content types are not a content types part");
    std::string mainType;
    const std::string extension = lower(mainName.substr(mainName.rfind('.') + 1));
    for (pugi::xml_node n : types.root().children()) {
        if (isElement(n, ns::kContentTypes, "Override") &&
            samePartName(n.attribute("PartName").value(), "/" + mainName)) {
            mainType = n.attribute("ContentType").value();
            break;
        }
        if (isElement(n, ns::kContentTypes, "Default") &&
            lower(n.attribute("Extension").value()) == extension)
            mainType = n.attribute("ContentType").value();
    }
    if (std::ranges::find(kPresentationTypes, lower(mainType)) == kPresentationTypes.end())
        notAPresentation(describeOtherDocument(mainType));

    // Changing any byte of a signed package would invalidate its signature.
    bool signatures = related(std::array<std::string_view, 1>{kSignatureOrigin}) != nullptr;
    for (const auto& entry : entries)
        signatures = signatures || lower(entry.name).starts_with("_xmlsignatures/");
    if (signatures)
        fail(Error::Signed,
             "the presentation is digitally signed, and changing it would break the signature");

    auto locate = [&](PartSlot& slot, const Relationship* r, PropertyPart::Kind kind) {
        if (!r)
            return;
        slot.related = true;
        slot.name = resolvePartName("", r->target);
        slot.entry = find(slot.name);
        if (!slot.entry)
            return;  // a dangling relationship: the part is created on save
        PropertyPart part(kind, read(*slot.entry), slot.name);
        for (Property p : kAllProperties) {
            if (PropertyPart::kindOf(p) == kind && part.has(p))
                values_[static_cast<size_t>(p)] = part.get(p);
        }
    };
    locate(core_, related(kCoreRelationships), PropertyPart::Kind::Core);
    locate(extended_, related(kExtendedRelationships), PropertyPart::Kind::Extended);
}

}  // namespace engine::ooxml
