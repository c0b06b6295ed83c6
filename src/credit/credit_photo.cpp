#include "credit/credit_photo.hpp"

#include "credit/credit_target.hpp"
#include "credit/credit_write_error.hpp"
#include "photo_file/embedded_iptc.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt {

namespace {

CreditPlanner::Photo plannerPhoto(const std::filesystem::path& url, const PhotoFacts::Facts& facts,
                                  std::optional<std::string> body, std::optional<std::int64_t> number,
                                  std::optional<std::int64_t> total) {
    CreditPlanner::Photo photo;
    photo.date = facts.date;
    photo.camera = facts.camera;
    photo.fileName = deletingPathExtension(url.filename()).string();
    photo.number = number;
    photo.total = total;
    photo.body = std::move(body);
    photo.serial = facts.serial;
    // Facts without a time zone get the computer's current one.
    photo.timeZone = facts.timeZone.value_or(TimeZone::current());
    return photo;
}

// A photo credited only in its EXIF, TIFF or IPTC author and notice is planned as credited.
IPTCFields withFallbacks(IPTCFields fields, const PhotoFacts::Facts& facts) {
    // The pairs point into facts, so nothing is copied until a fallback is used. A stored creator
    // of only white space counts as blank and is replaced; any other stored value wins over the
    // fallback.
    for (const auto& [field, fallback] :
         {std::pair{IPTCField::creator, &facts.artist}, std::pair{IPTCField::copyright, &facts.copyright}})
        if (*fallback && unicode::trimWhiteSpace(fields.value(field)).empty()) fields.setValue(field, **fallback);
    return fields;
}

}  // namespace

namespace CreditPhoto {

Read read(const std::filesystem::path& photo, std::optional<std::string> body, std::optional<std::int64_t> number,
          std::optional<std::int64_t> total, std::optional<PhotoFacts::Facts> facts) {
    if (!facts) facts = PhotoFacts::read(photo);
    Read read{plannerPhoto(photo, *facts, std::move(body), number, total), {}, currentFields(photo)};
    // Works on a copy, so stored still shows what the target really holds, without the fallbacks.
    read.current = withFallbacks(read.stored, *facts);
    return read;
}

IPTCFields currentFields(const std::filesystem::path& photo) {
    const auto target = CreditTarget::of(photo);
    switch (target.caso()) {
    case CreditTarget::Case::sidecar: {
        // No sidecar yet means empty fields, not an error; a sidecar that exists but cannot be
        // read throws from readSidecar.
        const auto text = CreditWriter::readSidecar(target.sidecarURL());
        return text ? SidecarIPTC::read(*text) : IPTCFields();
    }
    case CreditTarget::Case::embedded:
    // Signed photos are read from the file just like embedded ones.
    case CreditTarget::Case::signed_: return EmbeddedIPTC::read(photo).fields;
    case CreditTarget::Case::twinOfRaw: throw CreditWriteError(CreditWriteError::Case::twinOfRaw);
    case CreditTarget::Case::unsupported: break;
    }
    throw CreditWriteError(CreditWriteError::Case::unsupported);
}

std::optional<IPTCPatch> plannedPatch(const std::filesystem::path& photo, const CreditResolved& resolved,
                                      std::optional<std::string> body) {
    const auto target = CreditTarget::of(photo);
    // currentFields throws for these two cases; testing them first turns them into a plain "no
    // patch".
    if (target.caso() == CreditTarget::Case::twinOfRaw || target.caso() == CreditTarget::Case::unsupported)
        return std::nullopt;
    const auto facts = PhotoFacts::read(photo);
    // No number or total is passed, so the plan is made without the photo's place in a series.
    const auto planned = plannerPhoto(photo, facts, std::move(body), std::nullopt, std::nullopt);
    auto patch = CreditPlanner::plan(resolved, withFallbacks(currentFields(photo), facts), planned).patch();
    if (patch.isEmpty()) return std::nullopt;
    return patch;
}

}  // namespace CreditPhoto

std::optional<std::string> CreditWriter::readSidecar(const std::filesystem::path& sidecar) {
    const auto read = LetturaSicura::leggi(sidecar);
    // Tested before the bytes are asked for, so a sidecar that exists but cannot be read is not
    // reported as missing, which currentFields would take for a photo without credit.
    if (read.nonSiLegge()) throw CreditWriteError(CreditWriteError::Case::unreadableSidecar);
    const auto bytes = read.dati();
    if (!bytes) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Text in another encoding is refused with the same error as a failed read, so callers only
    // receive valid UTF-8.
    if (!unicode::isValidUTF8(text)) throw CreditWriteError(CreditWriteError::Case::unreadableSidecar);
    return text;
}

}  // namespace varnelt
