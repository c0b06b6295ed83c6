/*
 * Tests a photo's marks against a filter and converts the filter to and from JSON. matches treats
 * an empty criterion as passed, and the values inside one criterion are alternatives. Writing puts
 * out every list even when it is empty but leaves out an unset minStars, while reading takes a
 * missing or null member as unset. Reading fills a separate value and assigns it at the very end,
 * so a throw leaves the caller's filter as it was.
 */
#include "cull/cull_filter.hpp"

#include <nlohmann/json.hpp>

#include "platform/json_read.hpp"

namespace varnelt {

// These words are what keepFromText reads back, so the two functions have to change together or
// filters already saved stop loading.
std::string_view toText(CullFilter::Keep keep) { return keep == CullFilter::Keep::kept ? "kept" : "notRejected"; }

std::optional<CullFilter::Keep> keepFromText(std::string_view text) {
    if (text == "kept") return CullFilter::Keep::kept;
    if (text == "notRejected") return CullFilter::Keep::notRejected;
    return std::nullopt;
}

bool CullFilter::isEmpty() const {
    return stars.empty() && !minStars && colors.empty() && !noColor && flags.empty() && keep.empty();
}

// The two star criteria widen each other: with stars {1} and minStars 4, the values 1, 4 and 5
// pass and 3 fails.
bool CullFilter::acceptsStars(std::int64_t value) const {
    return stars.count(value) || (minStars && value >= *minStars);
}

bool CullFilter::matches(const Marks& marks) const {
    // The guard is needed because acceptsStars answers false when no star criterion is set, which
    // would hide every photo.
    if ((!stars.empty() || minStars) && !acceptsStars(marks.stars)) return false;
    if (!colors.empty() || noColor) {
        // A labelled photo is judged by colors alone and an unlabelled one by noColor alone. With
        // noColor set and colors empty, a red photo therefore fails.
        bool passes = marks.color ? colors.count(*marks.color) != 0 : noColor;
        if (!passes) return false;
    }
    if (!flags.empty() && !flags.count(marks.flag)) return false;
    if (!keep.empty()) {
        bool passes =
            (keep.count(Keep::kept) && marks.isKept()) || (keep.count(Keep::notRejected) && marks.flag != Flag::reject);
        if (!passes) return false;
    }
    return true;
}

void to_json(nlohmann::json& j, const CullFilter& filter) {
    j = nlohmann::json::object();
    j["stars"] = filter.stars;
    if (filter.minStars) j["minStars"] = *filter.minStars;
    j["colors"] = nlohmann::json::array();
    for (auto color : filter.colors) j["colors"].push_back(color);
    j["noColor"] = filter.noColor;
    j["flags"] = nlohmann::json::array();
    for (auto flag : filter.flags) j["flags"].push_back(flag);
    j["keep"] = nlohmann::json::array();
    for (auto keep : filter.keep) j["keep"].push_back(std::string(toText(keep)));
}

namespace {

// A present, non-null array member; absent when the key is missing or null.
const nlohmann::json* arrayAt(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    if (!it->is_array())
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be an array", &j);
    return &*it;
}

}  // namespace

void from_json(const nlohmann::json& j, CullFilter& filter) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a filter must be an object", &j);
    CullFilter read;
    if (const auto* values = arrayAt(j, "stars"))
        for (const auto& v : *values) read.stars.insert(JsonRead::requireInteger(v, "stars"));
    if (auto it = j.find("minStars"); it != j.end() && !it->is_null())
        read.minStars = JsonRead::requireInteger(*it, "minStars");
    if (const auto* values = arrayAt(j, "colors"))
        for (const auto& v : *values) read.colors.insert(v.get<LabelColor>());
    if (auto it = j.find("noColor"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) throw nlohmann::json::type_error::create(302, "\"noColor\" must be a Boolean", &j);
        read.noColor = it->get<bool>();
    }
    if (const auto* values = arrayAt(j, "flags"))
        for (const auto& v : *values) read.flags.insert(v.get<Flag>());
    if (const auto* values = arrayAt(j, "keep")) {
        for (const auto& v : *values) {
            // A value that is not a string takes the same path as an unknown word. Skipping it
            // instead could leave keep empty, and an empty criterion lets every photo through.
            auto keep = v.is_string() ? keepFromText(v.get_ref<const std::string&>()) : std::nullopt;
            if (!keep) throw nlohmann::json::other_error::create(501, "unknown kept-state test: " + v.dump(), &j);
            read.keep.insert(*keep);
        }
    }
    filter = std::move(read);
}

}  // namespace varnelt
