/*
 * Turns a photo's bytes into two tables held in memory, one of EXIF and IPTC values by key and one
 * of XMP texts by namespace and name. read() parses the photo and copies the values out while it
 * holds the Exiv2 lock; the lookups then use only those copies, so they need neither the lock nor
 * the photo's bytes. exifThumbnail() stands apart: it parses the bytes again and leaves the tables
 * alone. In both, an exception thrown while parsing becomes an empty result instead of reaching
 * the caller.
 */
#include "platform/image_properties.hpp"

#include <climits>
#include <mutex>

#include <exiv2/exiv2.hpp>

namespace varnelt {

namespace {

// Held around every call into Exiv2, from its one-time set-up to the last value copied out.
std::mutex& exiv2Lock() {
    // A function-local static is built on the first call, and the language makes that first call
    // thread-safe, so the lock exists before anyone can need it.
    static std::mutex lock;
    return lock;
}

// The caller must hold exiv2Lock. The flag is set last, so if one of these calls throws, the next
// reader repeats the set-up.
void setUpOnce() {
    static bool done = false;  // guarded by exiv2Lock
    if (done) return;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    Exiv2::enableBMFF(true);  // CR3 and HEIF
    done = true;
}

// ASCII values may carry padding or further text after a NUL: "abc\0xyz" becomes "abc". A text
// without NUL is returned unchanged.
std::string upToNUL(std::string text) {
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// Rationals and floating-point types are left out, so number() is absent for them rather than
// rounded.
bool isInteger(Exiv2::TypeId type) {
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong: return true;
    default: return false;
    }
}

}  // namespace

std::optional<ImageProperties> ImageProperties::read(std::span<const std::uint8_t> bytes) {
    // Exiv2 takes the size as a long, so a size that the cast below could not hold is refused
    // first.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return std::nullopt;
    std::lock_guard guard(exiv2Lock());
    try {
        setUpOnce();
        auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        ImageProperties properties;
        // The first occurrence of a tag counts, as it does for readers that stop at a match.
        for (const auto& datum : image->exifData()) {
            const std::string key = datum.key();
            if (properties.values_.count(key)) continue;
            Value value;
            if (datum.typeId() == Exiv2::asciiString) {
                value.kind = Value::Kind::text;
                value.texts.push_back(upToNUL(datum.toString()));
            } else if (isInteger(datum.typeId()) && datum.count() > 0) {
                // The kind stays notText: an integer is found through number(), never through
                // text(). Of several components only the first is kept.
                value.number = datum.toLong(0);
            }
            properties.values_.emplace(key, std::move(value));
        }
        for (const auto& datum : image->iptcData()) {
            const std::string key = datum.key();
            const bool isText = datum.typeId() == Exiv2::string;
            const bool repeatable = Exiv2::IptcDataSets::dataSetRepeatable(datum.tag(), datum.record());
            auto it = properties.values_.find(key);
            if (it != properties.values_.end()) {
                // Only a repeatable text dataset grows, in file order. For any other dataset the
                // first occurrence stands and later ones are dropped.
                if (repeatable && isText && it->second.kind == Value::Kind::list)
                    it->second.texts.push_back(datum.toString());
                continue;
            }
            Value value;
            if (isText) {
                value.kind = repeatable ? Value::Kind::list : Value::Kind::text;
                value.texts.push_back(datum.toString());
            }
            properties.values_.emplace(key, std::move(value));
        }
        for (const auto& datum : image->xmpData()) {
            if (datum.typeId() != Exiv2::xmpText) continue;
            const std::string name = datum.tagName();
            // A path into an array or structure is not a simple property.
            if (name.find_first_of("/[") != std::string::npos) continue;
            std::string uri;
            try {
                // The lookup throws for a prefix without a known namespace; the inner catch then
                // loses this one property, not the whole photo.
                uri = Exiv2::XmpProperties::ns(datum.groupName());
            } catch (...) { continue; }
            // emplace leaves an existing entry alone, so the first value of a repeated name is
            // kept.
            properties.xmp_[uri].emplace(name, datum.toString());
        }
        return properties;
    } catch (...) {
        // Exiv2's own errors and whatever a damaged file makes the library throw.
        return std::nullopt;
    }
}

const ImageProperties::Value* ImageProperties::find(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::string> ImageProperties::text(std::string_view key) const {
    const Value* value = find(key);
    if (!value || value->kind != Value::Kind::text) return std::nullopt;
    // front() relies on read() storing exactly one text in every value of this kind.
    return value->texts.front();
}

std::optional<std::string> ImageProperties::exifCaptureDate() const {
    // An original date that is present but empty is still an answer: the optional holds a value,
    // so the digitized date is not consulted.
    if (auto original = text("Exif.Photo.DateTimeOriginal")) return original;
    return text("Exif.Photo.DateTimeDigitized");
}

ImageProperties::XMPTexts ImageProperties::xmpTexts(std::string_view namespaceURI) const {
    auto it = xmp_.find(namespaceURI);
    return it == xmp_.end() ? XMPTexts{} : it->second;
}

std::optional<std::int64_t> ImageProperties::number(std::string_view key) const {
    const Value* value = find(key);
    return value ? value->number : std::nullopt;
}

std::vector<std::uint8_t> ImageProperties::exifThumbnail(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) return {};
    std::lock_guard guard(exiv2Lock());
    try {
        setUpOnce();
        auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
        if (!image.get()) return {};
        image->readMetadata();
        const Exiv2::DataBuf thumbnail = Exiv2::ExifThumbC(image->exifData()).copy();
        if (thumbnail.pData_ == nullptr || thumbnail.size_ <= 0) return {};
        // The bytes are copied into the vector before the buffer that owns them is destroyed.
        return {thumbnail.pData_, thumbnail.pData_ + thumbnail.size_};
    } catch (...) { return {}; }
}

std::vector<std::string> ImageProperties::texts(std::string_view key) const {
    const Value* value = find(key);
    if (!value || value->kind == Value::Kind::notText) return {};
    return value->texts;
}

}  // namespace varnelt
