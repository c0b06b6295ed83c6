#pragma once
// Reading printed text in an image: text boxes, each with its horizontal position and its
// candidate readings, best first. The interface lets callers be tested with a stand-in; the
// system's recognizer is Tesseract 5 (LSTM engine, no dictionaries, sparse text).
#include <optional>
#include <string>
#include <vector>

#include "platform/image_pixels.hpp"

namespace varnelt {

struct TextObservation {
    double left = 0;                      // the box's left edge, 0 (image's left) to 1 (its right)
    std::vector<std::string> candidates;  // best first, at most the number asked for
    bool operator==(const TextObservation&) const = default;
};

class TextRecognition {
public:
    struct Options {
        double minimumTextHeight = 0.015;  // a fraction of the image's height
        int candidates = 3;
    };

    virtual ~TextRecognition() = default;
    // The text boxes found, in the recognizer's order; absent when recognition failed.
    virtual std::optional<std::vector<TextObservation>> recognize(const ImagePixels& image,
                                                                  const Options& options) const = 0;

    // Tesseract with the English model: one initialised engine per calling thread, kept for the
    // thread's life. Usable from any thread.
    static const TextRecognition& system();
};

}  // namespace varnelt
