/*
 * Lays a newer change over an older one part by part, and turns a change into JSON and back.
 * Writing leaves out the optional parts that are absent, and reading takes a missing key as an
 * absent part, so the two mirror each other. The reader throws at the first value of the wrong
 * kind, and the lenient decoder wraps it so that one bad element becomes an absent value instead
 * of an exception.
 */
#include "sidecar/writer/pending.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace varnelt::SidecarWriter {

namespace {

[[noreturn]] void wrongKind(const nlohmann::json& j, const std::string& key, const char* wanted) {
    // Throwing the library's own type error lets callers handle these checks and a failed get in
    // one catch.
    throw nlohmann::json::type_error::create(302, "\"" + key + "\" must be " + wanted, &j);
}

// A null value reads as a missing key, as optional keys do in the family's other readers.
const nlohmann::json* member(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

Pending Pending::merge(const Pending& base, const Pending& newer) {
    Pending result = base;
    if (newer.marks) result.marks = newer.marks;
    result.fields = base.fields | newer.fields;
    if (newer.keyword) result.keyword = newer.keyword;
    if (newer.orientation) result.orientation = newer.orientation;
    // An older date never moves the stamp back: 10:00 in the base and 09:00 in the newer change
    // give 10:00.
    if (newer.since) result.since = base.since ? std::max(*base.since, *newer.since) : *newer.since;
    if (newer.identity) result.identity = newer.identity;
    if (newer.iptc) result.iptc = base.iptc ? base.iptc->merging(*newer.iptc) : *newer.iptc;
    if (!base.before) result.before = newer.before;
    result.remember = base.remember || newer.remember;
    result.restore = base.restore || newer.restore;
    return result;
}

bool Pending::carriesSomething() const {
    // A keyword removal counts, because only the outer optional is tested. The two flags alone do
    // not.
    return (marks && !fields.isEmpty()) || keyword.has_value() || orientation.has_value() || iptc.has_value();
}

Lenient Lenient::decode(const nlohmann::json& j) {
    try {
        return {j.get<Pending>()};
    } catch (const std::exception&) { return {std::nullopt}; }
}

void to_json(nlohmann::json& j, const Pending& p) {
    j = nlohmann::json::object();
    if (p.marks) j["marks"] = *p.marks;
    j["fields"] = p.fields;
    // Two keys keep three states apart: neither key is no change, hasKeyword alone is a removal,
    // and both together set the text.
    if (p.keyword) {
        j["hasKeyword"] = true;
        if (*p.keyword) j["keyword"] = **p.keyword;
    }
    if (p.orientation) j["orientation"] = *p.orientation;
    if (p.since) j["since"] = dates::iso8601(*p.since);
    if (p.identity) j["identity"] = *p.identity;
    if (p.before) j["before"] = *p.before;
    if (p.iptc) j["iptc"] = *p.iptc;
}

void from_json(const nlohmann::json& j, Pending& out) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a change must be an object", &j);
    Pending p;
    if (auto* v = member(j, "marks")) p.marks = v->get<Marks>();
    if (auto* v = member(j, "fields")) p.fields = v->get<MarkFields>();
    if (auto* v = member(j, "hasKeyword")) {
        if (!v->is_boolean()) wrongKind(j, "hasKeyword", "true or false");
        if (v->get<bool>()) {
            auto* keyword = member(j, "keyword");
            if (!keyword || keyword->is_null()) p.keyword = std::optional<std::string>{};
            else if (keyword->is_string()) p.keyword = keyword->get<std::string>();
            else wrongKind(j, "keyword", "a text");
        }
    }
    if (auto* v = member(j, "orientation")) {
        if (!v->is_number_integer()) wrongKind(j, "orientation", "an integer");
        // The range is checked at 64 bits, before narrowing: 4294967297 is rejected here, while a
        // cast to a 32-bit int first could turn it into 1.
        const auto value = v->get<std::int64_t>();
        if (value < 1 || value > 8) wrongKind(j, "orientation", "an EXIF orientation 1 to 8");
        p.orientation = static_cast<int>(value);
    }
    if (auto* v = member(j, "since")) {
        if (!v->is_string()) wrongKind(j, "since", "an ISO 8601 date");
        auto date = dates::parseISO8601(v->get_ref<const std::string&>());
        if (!date) wrongKind(j, "since", "an ISO 8601 date");
        p.since = *date;
    }
    if (auto* v = member(j, "identity")) p.identity = v->get<FileIdentity>();
    if (auto* v = member(j, "before")) p.before = v->get<Marks>();
    if (auto* v = member(j, "iptc")) {
        if (!v->is_object()) wrongKind(j, "iptc", "an object");
        p.iptc = v->get<IPTCPatch>();
    }
    // Assigned only after every check has passed, so a throw leaves the caller's object as it was.
    out = std::move(p);
}

}  // namespace varnelt::SidecarWriter
