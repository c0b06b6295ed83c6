#pragma once
// Credit templates and the outside: XMP templates of other cataloguing tools read into a new
// project, the values a template gives a photo taken now (for an exported XMP template and the
// camera's copyright sheet), and texts in the plain form a camera's settings accept.
// Pure functions; makeProject reads the clock and makes a new identifier.
#include <optional>
#include <string>
#include <string_view>

#include "credit/credit_project.hpp"
#include "credit/credit_resolved.hpp"
#include "platform/dates.hpp"
#include "vocabulary/iptc_fields.hpp"

namespace varnelt::CreditTemplateIO {

// The bytes of an XMP template (UTF-8, or UTF-16 by its byte-order mark or content); none when
// they hold no "<rdf:Description" or no filled value and no keyword.
std::optional<IPTCFields> readTemplate(std::string_view bytes);

// A new project whose layer holds a rule per filled value (untrimmed, no mode) and the cleaned
// keywords.
CreditProject makeProject(std::string name, const IPTCFields& fields);

// What the template gives a photo taken at `date` that has no file name, camera or codes: fields
// that need more than a date, clear rules and keywords with tokens are left out.
IPTCFields sampleFields(const CreditResolved& resolved, Instant date);

// The sample fields written onto a new sidecar's text; none when the editor refuses.
std::optional<std::string> templateXMP(const CreditResolved& resolved, Instant date);

// The text reduced to what a camera's owner and copyright settings take: printable ASCII, at most
// `maxLength` characters, trimmed of spaces.
std::string cameraText(std::string_view text, std::size_t maxLength);

struct CameraLimits {
    std::size_t photographer = 36;  // the camera's artist setting
    std::size_t copyright = 46;
};
inline constexpr CameraLimits cameraLimits{};

}  // namespace varnelt::CreditTemplateIO
