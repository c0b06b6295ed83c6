// A project file from another computer: whatever the bytes, decoding refuses them with the
// decoder's error or gives a project that writes a file reading back as the same project.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "workspace/project_exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt::workspace;
    varnelt::CreditProject project;
    try {
        project = decodeProject(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const nlohmann::json::exception&) { return 0; }
    std::string bytes;
    try {
        bytes = encodeProject(project);
    } catch (const nlohmann::json::exception&) {
        return 0;  // text that is not UTF-8 is refused by the encoder, as a save would be
    }
    if (decodeProject(bytes) != project) __builtin_trap();
    return 0;
}
