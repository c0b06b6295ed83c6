/*
 * Decides from a photo's name where its credit goes, then, for photos written in place, looks into
 * the file for content credentials.
 */
#include "credit/credit_target.hpp"

#include "photo_file/content_credentials.hpp"
#include "platform/enum_names.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "vocabulary/casa_comune.hpp"

namespace varnelt {

CreditTarget CreditTarget::of(const std::filesystem::path& photo) {
    if (Sidecar::isRaw(photo)) return sidecar(Sidecar::url(photo));
    if (Sidecar::isHeif(photo)) return Sidecar::hasRawTwin(photo) ? twinOfRaw() : sidecar(Sidecar::url(photo));
    const auto extension = unicode::lowercased(pathExtension(photo));
    // Reached only by names that are neither RAW nor HEIF; lowercasing lets "A.JPG" match.
    for (const std::string_view inFile : {"jpg", "jpeg", "tif", "tiff", "dng"})
        if (extension == inFile) return embedded();
    return unsupported();
}

CreditTarget CreditTarget::inspect(const std::filesystem::path& photo) {
    auto target = of(photo);
    // The embedded test comes first, so a photo with another target is not checked for
    // credentials.
    if (target.caso() == Case::embedded && ContentCredentials::isPresent(photo)) return signed_();
    return target;
}

std::string_view toText(CreditTarget::Case caso) {
    static constexpr EnumNames<CreditTarget::Case, 5> names(
        {"sidecar", "embedded", "twinOfRaw", "signed", "unsupported"});
    return names.text(caso);
}

}  // namespace varnelt
