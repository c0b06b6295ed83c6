// A gallery page may come back edited or damaged: reading its manifest must never fail other
// than by giving none, and a manifest read from a page makes a page that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client_exchange/client_gallery.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = ClientGallery::readPage(text);
    if (!manifest) return 0;
    const auto page = ClientGallery::page(*manifest);
    if (page.manifestEmbedded && !(ClientGallery::readPage(page.text) == manifest)) std::abort();
    return 0;
}
