/*
 * Hands the bytes to fileops::replaceAtomically with a plain temporary; nothing is caught here, so
 * its exceptions reach the caller.
 */
#include "cull/atomic_write.hpp"

#include "platform/atomic_replace.hpp"

namespace varnelt {

void writeFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    fileops::ReplaceOptions options;
    options.temporary = fileops::ReplaceOptions::Temporary::plain;
    fileops::replaceAtomically(file, bytes, options);
}

}  // namespace varnelt
