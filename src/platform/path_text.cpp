#include "platform/path_text.hpp"

#include "platform/unicode.hpp"

namespace varnelt {

bool isStorableAsText(const std::filesystem::path& path) { return unicode::isValidUTF8(path.native()); }

}  // namespace varnelt
