/*
 * Cleans, splits, expands and hashes the credit texts and keywords of a photo and converts them to
 * and from JSON. Blank texts may be stored as they are; `filledValues` and `cleanedKeywords` leave
 * them out, and `expanded` works from those two results instead of the raw members. The JSON
 * readers throw on malformed input. The hash follows the defaulted equality: the order of the map
 * does not count, the order of the keywords does.
 */
#include "vocabulary/iptc_fields.hpp"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "platform/json_read.hpp"

namespace varnelt {

namespace {

bool isFilled(std::string_view text) { return !unicode::trimWhiteSpaceAndNewlines(text).empty(); }

}  // namespace

std::string IPTCFields::value(IPTCField field) const {
    const auto it = values.find(field);
    return it == values.end() ? std::string{} : it->second;
}

void IPTCFields::setValue(IPTCField field, std::string text) {
    // A text of spaces is kept here, so that `value` returns just what was set; `filledValues` and
    // `isEmpty` treat it as blank.
    if (text.empty()) values.erase(field);
    else values.insert_or_assign(field, std::move(text));
}

IPTCValues IPTCFields::filledValues() const {
    IPTCValues filled;
    for (const auto& [field, text] : values)
        if (isFilled(text)) filled.emplace(field, text);
    return filled;
}

std::vector<std::string> IPTCFields::cleanedKeywords() const {
    std::vector<std::string> cleaned;
    std::unordered_set<std::string_view> taken;
    for (const auto& keyword : keywords) {
        // Views into `keywords`, which outlives this loop.
        const auto trimmed = unicode::trimWhiteSpaceAndNewlines(keyword);
        // `insert` reports false for a text already taken. {" Rome", "Rome ", "rome", " "} gives
        // {"Rome", "rome"}: the comparison is by bytes, so case counts.
        if (trimmed.empty() || !taken.insert(trimmed).second) continue;
        cleaned.emplace_back(trimmed);
    }
    return cleaned;
}

bool IPTCFields::isEmpty() const {
    // Applies the same blank test as `filledValues`, without copying a map. A value holding only
    // spaces is empty here, yet not equal to a default-made one.
    for (const auto& [field, text] : values)
        if (isFilled(text)) return false;
    for (const auto& keyword : keywords)
        if (isFilled(keyword)) return false;
    return true;
}

std::vector<std::string> IPTCFields::splitKeywords(std::string_view text) {
    std::vector<std::string> pieces;
    auto take = [&](std::string_view piece) {
        const auto trimmed = unicode::trimWhiteSpace(piece);
        if (!trimmed.empty()) pieces.emplace_back(trimmed);
    };
    // "a, b;\r\nc" gives "a", "b" and "c": the piece between the semicolon and the line feed
    // shrinks to nothing and is dropped. Repeats stay in; `cleanedKeywords` is what removes them.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != ',' && c != ';' && c != '\n') continue;
        auto end = i;
        // Text pasted from Windows ends its lines with CR LF: the pair is one separator.
        if (c == '\n' && end > start && text[end - 1] == '\r') --end;
        take(text.substr(start, end - start));
        start = i + 1;
    }
    // The last piece has no separator after it, so the loop has not taken it.
    take(text.substr(start));
    return pieces;
}

IPTCFields IPTCFields::expanded(const IPTCCodes::Context& context) const {
    IPTCFields result;
    for (const auto& [field, text] : filledValues()) {
        auto expandedText = IPTCCodes::expand(text, context);
        // A text whose codes all expand to nothing would leave a blank entry, so it is dropped
        // after expansion too.
        if (!expandedText.empty()) result.values.emplace(field, std::move(expandedText));
    }
    for (const auto& keyword : cleanedKeywords()) {
        auto expandedKeyword = IPTCCodes::expand(keyword, context);
        if (!expandedKeyword.empty()) result.keywords.push_back(std::move(expandedKeyword));
    }
    return result;
}

nlohmann::json valuesToJson(const IPTCValues& values) {
    auto array = nlohmann::json::array();
    // The pairs come in the map's iteration order, which is unspecified: equal maps may give
    // differently ordered arrays.
    for (const auto& [field, text] : values) {
        array.push_back(toText(field));
        array.push_back(text);
    }
    return array;
}

IPTCValues valuesFromJson(const nlohmann::json& array) {
    if (!array.is_array()) JsonRead::refuse("field values must be an array", array);
    // The even length is what makes reading `i + 1` in the loop valid.
    if (array.size() % 2 != 0) JsonRead::refuse("field values must alternate names and texts", array);
    IPTCValues values;
    for (std::size_t i = 0; i < array.size(); i += 2) {
        const auto field = array[i].get<IPTCField>();
        const auto& text = array[i + 1].get_ref<const std::string&>();
        values.insert_or_assign(field, text);  // a repeated name keeps its later text
    }
    return values;
}

void to_json(nlohmann::json& j, const IPTCFields& fields) {
    j = nlohmann::json{{"values", valuesToJson(fields.values)}, {"keywords", fields.keywords}};
}

void from_json(const nlohmann::json& j, IPTCFields& fields) {
    if (!j.is_object()) JsonRead::refuse("credit values must be an object", j);
    // Both keys are required, as `at` throws when one is absent. Everything is read into locals
    // first, so a throw leaves `fields` unchanged.
    auto values = valuesFromJson(j.at("values"));
    const auto& keywordsJson = j.at("keywords");
    if (!keywordsJson.is_array()) JsonRead::refuse("keywords must be an array", keywordsJson);
    std::vector<std::string> keywords;
    keywords.reserve(keywordsJson.size());
    for (const auto& keyword : keywordsJson) keywords.push_back(keyword.get_ref<const std::string&>());
    fields.values = std::move(values);
    fields.keywords = std::move(keywords);
}

}  // namespace varnelt

std::size_t std::hash<varnelt::IPTCFields>::operator()(const varnelt::IPTCFields& f) const noexcept {
    const std::hash<std::string> textHash;
    // A sum of per-entry hashes does not depend on the map's iteration order.
    std::size_t mapHash = 0;
    for (const auto& [field, text] : f.values)
        mapHash += varnelt::hashCombine(std::hash<varnelt::IPTCField>{}(field), textHash(text));
    // Keywords are mixed in one after another, since equality compares them in order.
    std::size_t h = varnelt::hashCombine(mapHash, f.keywords.size());
    for (const auto& keyword : f.keywords) h = varnelt::hashCombine(h, textHash(keyword));
    return h;
}
