#pragma once
// Race-bib numbers read in a photo by text recognition, keeping only the numbers the project's
// code list knows. Stateless; calls may run on any thread, each blocking it for the recognition.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image_pixels.hpp"
#include "platform/text_recognition.hpp"

namespace varnelt::BibReader {

// The file's own preview is used only from this longer side up.
inline constexpr std::uint32_t smallestPreviewSide = 1500;

// The known numbers found in the photo, each once, left to right; empty at once, without touching
// the file, when nothing is known; absent when the photo cannot be loaded or recognition fails.
std::optional<std::vector<std::string>> read(const std::filesystem::path& photo, const std::set<std::string>& known,
                                             std::uint32_t largestSide,
                                             const TextRecognition& recognizer = TextRecognition::system());

// The same on an image already made.
std::optional<std::vector<std::string>> recognize(const ImagePixels& image, const std::set<std::string>& known,
                                                  const TextRecognition& recognizer = TextRecognition::system());

// The photo upright and at most largestSide on its longer side: its own preview when that reaches
// smallestSide, else made from the full image; absent for what is not a readable image.
std::optional<ImagePixels> loadImage(const std::filesystem::path& photo, std::uint32_t largestSide,
                                     std::uint32_t smallestSide);

// The numbers of one text: runs of 1 to 5 ASCII digits in plain decimal ("0042" is "42"), in
// order, repeats kept; longer runs are dropped whole.
std::vector<std::string> digitRuns(std::string_view text);

}  // namespace varnelt::BibReader
