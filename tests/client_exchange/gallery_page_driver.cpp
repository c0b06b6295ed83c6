// Test driver: reads a gallery manifest (JSON) from standard input and writes its page to
// standard output; with --gallery FOLDER it also lays out the gallery folder with a tiny
// image and thumbnail per photo. Exits 3 when the manifest could not be embedded.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "client_exchange/client_gallery.hpp"

namespace {

// A 1 x 1 grey PNG.
const unsigned char kPixel[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                                0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
                                0x9c, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x4c, 0x17, 0xd7, 0xdf, 0x00,
                                0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

}  // namespace

int main(int argc, char** argv) {
    using namespace varnelt;
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto manifest = ClientGallery::Manifest::fromJson(nlohmann::json::parse(input));
    const auto page = ClientGallery::page(manifest);
    if (argc == 3 && std::string(argv[1]) == "--gallery") {
        const std::filesystem::path folder = argv[2];
        std::filesystem::create_directories(folder / ClientGallery::thumbnailsFolder);
        std::ofstream(folder / "index.html", std::ios::binary) << page.text;
        for (const auto& photo : manifest.photos) {
            for (bool thumbnail : {false, true}) {
                // Only bare names become files; the page's own escaping is what is under test.
                if (auto key = ClientGallery::imagePath(photo.file, thumbnail))
                    std::ofstream(folder / *key, std::ios::binary)
                        .write(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
            }
        }
    } else {
        std::cout << page.text;
    }
    return page.manifestEmbedded ? 0 : 3;
}
