#include "sidecar/sidecar_writer_replace.hpp"

#include <system_error>

#include "platform/atomic_replace.hpp"

namespace varnelt::SidecarWriter {

void replace(std::span<const std::uint8_t> bytes, const std::filesystem::path& target, bool barrier) {
    fileops::ReplaceOptions options;
    options.mode = 0644;
    options.keepTargetMode = true;
    options.syncFolder = !barrier;
    try {
        fileops::replaceAtomically(target, bytes, options);
    } catch (const std::system_error& e) {
        // The queue records the reason as the system's own text of the error, without the step.
        throw std::system_error(e.code());
    }
}

}  // namespace varnelt::SidecarWriter
