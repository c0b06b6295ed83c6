/*
 * Turns an RGB image into text observations by running Tesseract on it and reshaping its results.
 * A call checks the pixel buffer, takes the calling thread's engine, recognises the page, groups
 * the symbols into lines and drops the lines that are too low. Each remaining line gives its left
 * edge and a short list of readings, built by swapping one doubtful symbol at a time. The
 * recognizer object itself holds no state: what lasts between calls is the engine of each thread.
 */
#include "platform/text_recognition.hpp"

#include <algorithm>
#include <memory>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace varnelt {

namespace {

// One symbol of a line with its readings, best first, and how sure the engine was of each.
struct Symbol {
    // Never empty and at most two long as lines() fills it; text() reads the first entry without
    // checking.
    std::vector<std::pair<std::string, float>> choices;
    bool startsWord = false;
};

struct Line {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<Symbol> symbols;
};

// The default for `swapped` matches no index, so every symbol then gives its best reading. Any
// other index must name a symbol with a second choice.
std::string text(const std::vector<Symbol>& symbols, std::size_t swapped = SIZE_MAX) {
    std::string out;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (symbols[i].startsWord && !out.empty()) out += ' ';
        out += symbols[i].choices[i == swapped ? 1 : 0].first;
    }
    return out;
}

// The best reading, then the readings with one symbol changed to its second choice, the symbols
// whose second choice came closest first: what the engine would read otherwise, most likely first.
std::vector<std::string> candidates(const Line& line, int wanted) {
    std::vector<std::string> out{text(line.symbols)};
    std::vector<std::pair<float, std::size_t>> doubtful;
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        const auto& choices = line.symbols[i].choices;
        // Also what makes text() able to read choices[1]. The gap ranks the doubt: confidences 91
        // and 88 give 3, which goes before 99 and 40 with 59.
        if (choices.size() > 1 && choices[1].first != choices[0].first)
            doubtful.emplace_back(choices[0].second - choices[1].second, i);
    }
    // Stable, so that equal gaps stay in reading order.
    std::stable_sort(doubtful.begin(), doubtful.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [gap, i] : doubtful) {
        // The best reading counts too: with 3 wanted, at most two alternatives follow it.
        if (static_cast<int>(out.size()) >= wanted) break;
        auto alternative = text(line.symbols, i);
        if (std::find(out.begin(), out.end(), alternative) == out.end()) out.push_back(std::move(alternative));
    }
    return out;
}

class Engine {
public:
    bool ready() {
        if (!tried_) {
            // Set before the attempt, so a failed start is remembered and not repeated on this
            // thread.
            tried_ = true;
            // No dictionaries: numbers on bibs are not words, and correcting them towards words
            // only loses digits.
            const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
            const std::vector<std::string> values{"0", "0"};
            // The dictionary switches go in with Init because dictionaries are loaded there;
            // setting them afterwards would come too late.
            ready_ = api_.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
            if (ready_) {
                api_.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
                // Makes the LSTM engine keep alternatives for each symbol, which lines() reads
                // through ChoiceIterator.
                api_.SetVariable("lstm_choice_mode", "2");
                api_.SetVariable("debug_file", "/dev/null");
                // The images carry no resolution; this only quiets the engine's guess.
                api_.SetVariable("user_defined_dpi", "300");
            }
        }
        return ready_;
    }
    tesseract::TessBaseAPI& api() { return api_; }

private:
    tesseract::TessBaseAPI api_;
    bool tried_ = false;
    bool ready_ = false;
};

std::vector<Line> lines(tesseract::ResultIterator& it) {
    std::vector<Line> out;
    if (it.Empty(tesseract::RIL_SYMBOL)) return out;
    do {
        // The second test guarantees a line for out.back() even if the first symbol isn't reported
        // as a line's beginning.
        if (it.IsAtBeginningOf(tesseract::RIL_TEXTLINE) || out.empty()) {
            out.emplace_back();
            it.BoundingBox(tesseract::RIL_TEXTLINE, &out.back().left, &out.back().top, &out.back().right,
                           &out.back().bottom);
        }
        // In a do-while, continue still evaluates the condition, so the iterator moves on.
        if (it.Empty(tesseract::RIL_SYMBOL)) continue;
        Symbol symbol;
        symbol.startsWord = it.IsAtBeginningOf(tesseract::RIL_WORD);
        // This text is the caller's to free with delete[]; the one from ChoiceIterator below
        // belongs to the iterator.
        const std::unique_ptr<char[]> best(it.GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!best) continue;
        symbol.choices.emplace_back(best.get(), it.Confidence(tesseract::RIL_SYMBOL));
        tesseract::ChoiceIterator choice(it);
        // Stops at the first reading that differs from the best, since candidates() uses no more
        // than two.
        do {
            const char* reading = choice.GetUTF8Text();
            if (reading && reading != symbol.choices.front().first)
                symbol.choices.emplace_back(reading, choice.Confidence());
        } while (symbol.choices.size() < 2 && choice.Next());
        out.back().symbols.push_back(std::move(symbol));
    } while (it.Next(tesseract::RIL_SYMBOL));
    return out;
}

class Tesseract final : public TextRecognition {
public:
    std::optional<std::vector<TextObservation>> recognize(const ImagePixels& image,
                                                          const Options& options) const override {
        // SetImage gets only a pointer and reads three bytes per pixel with no row padding, so the
        // length must match exactly: 4 by 2 pixels need 24 bytes.
        if (image.width == 0 || image.height == 0 || image.rgb.size() != std::size_t{image.width} * image.height * 3)
            return std::nullopt;
        // An engine holds the current image and results, so threads can't share one without
        // locking.
        thread_local Engine engine;
        if (!engine.ready()) return std::nullopt;
        auto& api = engine.api();
        api.SetImage(image.rgb.data(), static_cast<int>(image.width), static_cast<int>(image.height), 3,
                     static_cast<int>(image.width * 3));
        // Drops the image and results on every way out but keeps the model loaded. Declared before
        // the iterator, it runs after the iterator is gone.
        struct Clear {
            tesseract::TessBaseAPI& api;
            ~Clear() { api.Clear(); }
        } clear{api};
        if (api.Recognize(nullptr) != 0) return std::nullopt;
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        std::vector<TextObservation> observations;
        // Recognition succeeded but left nothing to walk: an empty list, not a failure.
        if (!it) return observations;
        for (const auto& line : lines(*it)) {
            if (line.symbols.empty()) continue;
            // With a minimum of 0.015 and an image 2000 pixels high, a box of 29 pixels is dropped
            // and one of 30 kept.
            if (line.bottom - line.top < options.minimumTextHeight * image.height) continue;
            observations.push_back(
                {static_cast<double>(line.left) / image.width, candidates(line, std::max(1, options.candidates))});
        }
        return observations;
    }
};

}  // namespace

const TextRecognition& TextRecognition::system() {
    static const Tesseract recognizer;
    return recognizer;
}

}  // namespace varnelt
