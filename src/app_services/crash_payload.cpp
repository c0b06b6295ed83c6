/*
 * Converts a crash record to and from JSON bytes, shortens it to a size limit and finds its
 * headline in the crash log. Encoding and decoding walk the same key table, so they agree on the
 * required texts. fitted() encodes again after each cut, because escaping can make the JSON longer
 * than the texts it holds.
 */
#include "app_services/crash_payload.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/json_writer.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

// Each key needs a branch in field(): encoded() and decode() dereference its result without a
// check.
constexpr const char* textKeys[] = {"app",     "arch", "build", "crash", "crashedAt",
                                    "install", "lang", "model", "os",    "version"};

std::string* field(CrashPayload& payload, std::string_view key) {
    if (key == "app") return &payload.app;
    if (key == "arch") return &payload.arch;
    if (key == "build") return &payload.build;
    if (key == "crash") return &payload.crash;
    if (key == "crashedAt") return &payload.crashedAt;
    if (key == "install") return &payload.install;
    if (key == "lang") return &payload.lang;
    if (key == "model") return &payload.model;
    if (key == "os") return &payload.os;
    if (key == "version") return &payload.version;
    return nullptr;
}

// The visitor returns true to stop early. "a\nb" gives "a" and "b"; an empty text, or one that
// ends in a newline, also gives an empty last line.
template <class Visit>
void eachLine(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (visit(text.substr(start, end - start))) return;
        start = end + 1;
    }
}

}  // namespace

std::vector<std::uint8_t> CrashPayload::encoded() const {
    auto object = nlohmann::json::object();
    CrashPayload copy = *this;
    for (const char* key : textKeys) object[key] = *field(copy, key);
    if (ips) object["ips"] = *ips;
    std::string text = writeJson(object, JsonLayout::compactSorted());
    return {text.begin(), text.end()};
}

std::optional<CrashPayload> CrashPayload::decode(std::span<const std::uint8_t> bytes) {
    auto value = ScritturaSicura::parseJson(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    CrashPayload payload;
    for (const char* key : textKeys) {
        auto it = value->find(key);
        if (it == value->end() || !it->is_string()) return std::nullopt;
        *field(payload, key) = it->get<std::string>();
    }
    if (auto it = value->find("ips"); it != value->end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        payload.ips = it->get<std::string>();
    }
    return payload;
}

std::string CrashPayload::cut(std::string_view text, std::size_t dropping) {
    if (text.ends_with(truncationMark)) text.remove_suffix(truncationMark.size());
    std::size_t keep = text.size() > dropping ? text.size() - dropping : 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    while (keep > 0 && byte(keep - 1) >= 0x80 && byte(keep - 1) <= 0xBF) --keep;
    // The loop has dropped the continuation bytes, so a lead byte may now stand alone and must go
    // too. For "abcé" (5 bytes) and dropping 1, keep goes from 4 to 3 and leaves "abc".
    if (keep > 0 && byte(keep - 1) >= 0xC0) --keep;
    return unicode::toUTF8(unicode::toUTF32(text.substr(0, keep))) + std::string(truncationMark);
}

CrashPayload CrashPayload::fitted(std::size_t limit) const {
    CrashPayload payload = *this;
    for (int round = 0; round < 8; ++round) {
        std::size_t size;
        try {
            size = payload.encoded().size();
        } catch (const std::exception&) { return payload; }
        if (size <= limit) return payload;
        // The extra 1024 bytes make room for the mark that cut() appends. At 600,000 bytes and a
        // limit of 512,000, 89,024 bytes are to go.
        const std::size_t over = size - limit + 1024;
        // Once `ips` is down to the bare mark it has nothing more to give, and the next rounds cut
        // `crash`.
        if (payload.ips && payload.ips->size() > truncationMark.size()) payload.ips = cut(*payload.ips, over);
        else payload.crash = cut(payload.crash, over);
    }
    return payload;
}

bool CrashPayload::hasCrashLine() const {
    bool found = false;
    eachLine(crash, [&](std::string_view line) {
        found = line.starts_with("Signal: ") || line.starts_with("Exception: ") || line.starts_with("Memory: ");
        return found;
    });
    return found;
}

// A "Memory: " line counts for hasCrashLine() but not here, so a log with no other such line is
// summed up as "Sudden quit".
std::string CrashPayload::summary() const {
    std::string out = "Sudden quit";
    eachLine(crash, [&](std::string_view line) {
        if (!line.starts_with("Signal: ") && !line.starts_with("Exception: ")) return false;
        out = std::string(line);
        return true;
    });
    return out;
}

std::string CrashPayload::clean(std::optional<std::string_view> text) {
    std::u32string kept;
    for (char32_t c : unicode::toUTF32(text.value_or(std::string_view())))
        if (!unicode::isControl(c) && !unicode::isFormat(c)) kept.push_back(c);
    std::string utf8 = unicode::toUTF8(kept);
    std::string_view trimmed = unicode::trimWhiteSpace(utf8);
    if (trimmed.empty()) return "?";
    auto bounds = unicode::graphemeBoundaries(trimmed);
    // Sixty-four characters have 65 boundaries, both ends included; boundary 64 is therefore where
    // the 64th character ends.
    if (bounds.size() <= 65) return std::string(trimmed);
    return std::string(trimmed.substr(0, bounds[64]));
}

}  // namespace varnelt
