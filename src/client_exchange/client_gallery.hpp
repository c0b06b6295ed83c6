#pragma once
// The client gallery: a self-contained page that a client opens in any browser to choose photos
// with a heart and a note, and the reply text that comes back. Values and text only: the caller
// writes the page, the manifest file and the images (through ExchangeFolder) and reads files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client_exchange/path_order.hpp"

namespace varnelt::ClientGallery {

inline constexpr std::string_view photosFolder = "foto";
inline constexpr std::string_view thumbnailsFolder = "foto/mini";
inline constexpr std::string_view manifestFileName = "varnelt-gallery.json";
inline constexpr std::string_view replyMark = "Varnelt gallery";

struct Manifest {
    struct Photo {
        std::string file;                 // name of the gallery image; the name the client sends back
        std::string original;             // name of the photographer's photo it was made from
        std::optional<std::string> path;  // made by relativePath
        std::optional<std::int64_t> bytes;
        std::optional<std::string> captured;
        std::int64_t width = 0;
        std::int64_t height = 0;

        friend bool operator==(const Photo&, const Photo&) = default;
    };

    std::string id;  // a UUID in upper-case text form
    std::string title;
    std::string photographer;  // empty: not shown
    std::string date;          // yyyy-MM-dd
    std::string language;      // "en" for English, anything else Italian
    std::vector<Photo> photos;

    // Pretty, sorted keys, "/" as "\/", no final line feed. Throws std::invalid_argument when a
    // text is not UTF-8.
    std::vector<std::uint8_t> data() const;
    // Throws nlohmann::json::exception (the decoder's error).
    static Manifest read(std::span<const std::uint8_t> bytes);
    static Manifest fromJson(const nlohmann::json& j);
    nlohmann::json json() const;

    // The first photo whose file, lower-cased and cut by stem, is the given text.
    std::optional<Photo> photoNamed(std::string_view loweredStem) const;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// "&", "<", ">" and the double quote as entities; nothing else (attributes are double-quoted).
std::string escapeHTML(std::string_view text);
// The page's 25 texts in English ("en") or Italian (anything else).
std::map<std::string, std::string> pageTexts(std::string_view language);
// Compact JSON with sorted keys and "/" as "\/", then "<", ">" and "&" as \u escapes, so the
// text can stand inside a script element. Absent when it cannot be written.
std::optional<std::string> pageJSON(const nlohmann::json& value);

// The fixed style sheet and script of every page, and the content security policy that lets
// exactly those two run.
std::string_view pageStyle();
std::string_view pageScript();
const std::string& contentSecurityPolicy();

struct Page {
    std::string text;
    // False when the manifest could not be written and the page holds "{}" in its place: such
    // a page shows an empty gallery and must not be handed out as a good one.
    bool manifestEmbedded = true;
};

Page page(const Manifest& manifest);
// The manifest embedded in a page; absent when there is none or it does not decode.
std::optional<Manifest> readPage(std::string_view page);

// The name without a last extension of 1 to 5 letters or digits.
std::string stem(std::string_view name);
// "<root's name>/<path below the root>" for the longest root that holds the file.
std::optional<std::string> relativePath(const std::filesystem::path& file,
                                        const std::vector<std::filesystem::path>& roots);
// "foto/<file>" or "foto/mini/<file>" under the gallery folder; absent when the file is not a
// bare name (see ExchangePath).
std::optional<std::string> imagePath(std::string_view file, bool thumbnail);

// ---- the reply

struct Reply {
    struct Item {
        std::string name;  // lower-cased and cut by stem
        std::optional<std::string> note;

        friend bool operator==(const Item&, const Item&) = default;
    };

    std::optional<std::string> galleryID;  // upper-case UUID; none for a plain list
    std::vector<Item> items;
    bool hasJPEGNames = false;

    // Never fails: an unrelated text gives no items.
    static Reply parse(std::string_view text);

    friend bool operator==(const Reply&, const Reply&) = default;
};

struct Resolution {
    std::vector<std::filesystem::path> found;  // in the order of the caller's files
    std::map<std::filesystem::path, std::string, PathBytesLess> notes;
    std::vector<std::string> missing;
    std::vector<std::string> ambiguous;

    friend bool operator==(const Resolution&, const Resolution&) = default;
};

using SizeReader = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
using CapturedReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The caller's files that the reply's names mean; each reader is asked at most once per file.
Resolution resolve(const Reply& reply, const std::optional<Manifest>& manifest,
                   const std::vector<std::filesystem::path>& files, const SizeReader& sizeOf,
                   const CapturedReader& capturedOf);

// Pieces of the reader, public for their tests.
bool isHeaderLine(std::string_view loweredLine, std::string_view language);
std::optional<Reply::Item> parseItemLine(std::string_view line);
std::string fileKey(const std::filesystem::path& file);

}  // namespace varnelt::ClientGallery
