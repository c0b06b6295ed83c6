/*
 * Turns a photo into bib numbers in steps: read() loads an image and hands it to recognize(),
 * which takes digit runs from each recognized text, keeps the known ones, orders them by left edge
 * and drops repeats. An absent result means that loading or recognition failed; an empty list
 * means that no known number was found. Callers must keep the two apart.
 */
#include "credit/bib_reader.hpp"

#include <algorithm>

#include "platform/file_ops.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"

namespace varnelt::BibReader {

namespace {

constexpr std::size_t kMaxDigits = 5;

// The file name is asked first and the bytes only when it settles nothing. The extension is
// lowercased, so ".DNG" counts too.
std::optional<ImagePixels::Format> formatOf(const std::filesystem::path& photo, std::span<const std::uint8_t> bytes) {
    // Most RAW files and DNG are TIFFs to a sniffer: their extension tells them apart.
    if (Sidecar::isRaw(photo) || unicode::lowercased(photo.extension().string()) == ".dng")
        return ImagePixels::Format::raw;
    if (Sidecar::isHeif(photo)) return ImagePixels::Format::heif;
    return ImagePixels::sniff(bytes);
}

}  // namespace

std::optional<std::vector<std::string>> read(const std::filesystem::path& photo, const std::set<std::string>& known,
                                             std::uint32_t largestSide, const TextRecognition& recognizer) {
    if (known.empty()) return std::vector<std::string>{};
    const auto image = loadImage(photo, largestSide, smallestPreviewSide);
    if (!image) return std::nullopt;
    return recognize(*image, known, recognizer);
}

std::optional<std::vector<std::string>> recognize(const ImagePixels& image, const std::set<std::string>& known,
                                                  const TextRecognition& recognizer) {
    if (known.empty()) return std::vector<std::string>{};
    const auto observations = recognizer.recognize(image, {.minimumTextHeight = 0.015, .candidates = 3});
    if (!observations) return std::nullopt;
    std::vector<std::pair<double, std::string>> found;
    for (const auto& observation : *observations) {
        // The first reading with a known number wins and the rest are skipped, so one bib does not
        // count as two. With 107 and 101 known and the readings "1O7", "107" and "101", the first
        // gives only 1 and 7, the second gives 107, and the third is never looked at.
        for (const auto& candidate : observation.candidates) {
            std::vector<std::string> numbers;
            for (auto& number : digitRuns(candidate))
                if (known.contains(number)) numbers.push_back(std::move(number));
            if (numbers.empty()) continue;
            for (auto& number : numbers) found.emplace_back(observation.left, std::move(number));
            break;
        }
    }
    // Numbers from one text share the same left edge; a stable sort keeps them in reading order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> numbers;
    for (auto& [left, number] : found)
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(std::move(number));
    return numbers;
}

std::optional<ImagePixels> loadImage(const std::filesystem::path& photo, std::uint32_t largestSide,
                                     std::uint32_t smallestSide) {
    std::vector<std::uint8_t> bytes;
    if (fileops::readWholeFile(photo, bytes, nullptr, ImagePixels::maxFileBytes) != 0) return std::nullopt;
    const auto format = formatOf(photo, bytes);
    if (!format) return std::nullopt;
    auto image = ImagePixels::decode(bytes, *format, largestSide, ImagePixels::Source::previewOrImage);
    if (image && std::max(image->width, image->height) >= smallestSide) return image;
    // Made from the full image already: a second decode would give the same.
    if (image && !image->fromPreview) return image;
    // Reached when the first decode failed or its preview was too small: with a smallestSide of
    // 1500, a preview of 1600 by 1067 is kept and one of 1200 by 800 is not.
    return ImagePixels::decode(bytes, *format, largestSide, ImagePixels::Source::image);
}

std::vector<std::string> digitRuns(std::string_view text) {
    std::vector<std::string> numbers;
    std::string run;
    // The length is checked before the zeros go: "00042" gives "42", but "000042" has six digits
    // and is dropped. A run of zeros alone gives "0".
    const auto close = [&] {
        if (!run.empty() && run.size() <= kMaxDigits) {
            const auto first = run.find_first_not_of('0');
            numbers.push_back(first == std::string::npos ? "0" : run.substr(first));
        }
        run.clear();
    };
    // Bytes, not characters: only ASCII digits extend a run, and every byte of any other
    // character, a full-width digit included, ends it.
    for (const char c : text) {
        if (c >= '0' && c <= '9') run += c;
        else close();
    }
    // A text that ends in a digit has its last run still open here.
    close();
    return numbers;
}

}  // namespace varnelt::BibReader
