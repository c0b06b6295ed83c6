// XMP templates of other tools: whatever reads makes a project whose sample and exported text
// are made without fault; any text reduces to printable ASCII within the camera's limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "credit/credit_planner.hpp"
#include "credit/credit_template_io.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar_iptc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto fields = CreditTemplateIO::readTemplate(bytes)) {
        if (fields->isEmpty()) std::abort();
        const auto project = CreditTemplateIO::makeProject("t", *fields);
        if (project.overrides.rules.size() != fields->filledValues().size()) std::abort();
        const auto resolved = CreditResolved::resolve(CreditGlobal(), project);
        const auto date = Instant{} + std::chrono::hours{24 * 365 * 55};
        if (const auto xmp = CreditTemplateIO::templateXMP(resolved, date)) {
            // The text holds no controls: they are written as spaces.
            auto sample = CreditTemplateIO::sampleFields(resolved, date);
            for (auto& [field, value] : sample.values) value = CreditPlanner::cleanScalars(value);
            for (auto& keyword : sample.keywords) keyword = CreditPlanner::cleanScalars(keyword);
            if (SidecarIPTC::read(*xmp) != sample) std::abort();
        }
    }
    if (unicode::isValidUTF8(bytes)) {
        const auto text = CreditTemplateIO::cameraText(bytes, CreditTemplateIO::cameraLimits.photographer);
        if (text.size() > CreditTemplateIO::cameraLimits.photographer) std::abort();
        for (const char c : text)
            if (c < 0x20 || c > 0x7E) std::abort();
        if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) std::abort();
    }
    return 0;
}
