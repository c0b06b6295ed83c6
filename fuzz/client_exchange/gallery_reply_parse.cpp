// A client's reply is pasted text from anywhere: parsing never fails, gives each name once and
// no empty note, and resolving its names only ever picks among the caller's files.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <set>
#include <string_view>

#include "client_exchange/client_gallery.hpp"

using namespace varnelt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = ClientGallery::Reply::parse(text);
    std::set<std::string> names;
    for (const auto& item : reply.items) {
        if (!names.insert(item.name).second && reply.galleryID) std::abort();
        if (item.note && item.note->empty()) std::abort();
    }
    if (reply.galleryID && reply.galleryID->size() != 36) std::abort();
    static const std::vector<std::filesystem::path> files = {"/s/IMG_1.CR3", "/s/IMG_1.JPG", "/t/a b.jpg"};
    ClientGallery::Manifest manifest;
    manifest.photos = {{"IMG_1.jpg", "IMG_1.CR3", std::string("s/IMG_1.CR3"), 1, std::string("T"), 0, 0}};
    const auto sizeOf = [](const std::filesystem::path&) { return std::optional<std::int64_t>(1); };
    const auto capturedOf = [](const std::filesystem::path&) { return std::optional<std::string>("T"); };
    for (const auto& r : {ClientGallery::resolve(reply, manifest, files, sizeOf, capturedOf),
                          ClientGallery::resolve(reply, std::nullopt, files, sizeOf, capturedOf)}) {
        for (const auto& f : r.found)
            if (std::find(files.begin(), files.end(), f) == files.end()) std::abort();
    }
    return 0;
}
