/*
 * Keeps a list of past deliveries, converts it to and from JSON, and answers whether a photo was
 * part of one. matchIn holds the matching rules; matches and wasDelivered use it directly, and
 * NameIndex runs it on the deliveries that share the photo's name. Index expresses the same rules
 * as sets of joined keys, so a change in matchIn needs the same change there. Both indexes are
 * built from the ledger once and do not see deliveries recorded later.
 */
#include "client_exchange/delivery_ledger.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "client_exchange/exchange_key.hpp"
#include "client_exchange/json_fields.hpp"
#include "platform/hash.hpp"
#include "platform/json_writer.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace js = exchange_json;

namespace {

// Accepts exactly the two words that toText writes; the comparison is case-sensitive. Anything
// else throws a type derived from nlohmann::json::exception, so callers of read can catch one base
// type.
DeliveryLedger::Kind kindFrom(const nlohmann::json& j) {
    const std::string text = js::text(j, "kind");
    if (text == "export") return DeliveryLedger::Kind::export_;
    if (text == "gallery") return DeliveryLedger::Kind::gallery;
    throw nlohmann::json::other_error::create(501, "Cannot initialize Kind from invalid String value " + text, &j);
}

// Compares the photo with each delivery and adds at most one match for it. Same name and size
// count when the capture times agree, or, if either time is absent, when the paths agree. Same
// name, path and time with another size gives the weaker samePath: a file of 100 bytes re-saved at
// 120 is still recognized.
std::vector<DeliveryMatch> matchIn(const std::vector<DeliveryLedger::Delivery>& deliveries, const DeliveredPhoto& q) {
    const std::string name = unicode::lowercased(q.name);
    std::vector<DeliveryMatch> out;
    for (const auto& delivery : deliveries) {
        bool samePath = false, nameAndSize = false;
        for (const auto& d : delivery.photos) {
            if (unicode::lowercased(d.name) != name) continue;
            const bool bothTimed = d.captured && q.captured;
            const bool timesEqual = bothTimed && *d.captured == *q.captured;
            const bool pathsEqual = d.path && q.path && *d.path == *q.path;
            // When both times are known they overrule the path: equal name, size and path with
            // different times is no match.
            if (d.size == q.size && (bothTimed ? timesEqual : pathsEqual)) {
                nameAndSize = true;
                break;
            }
            // No break here, since a later photo of the same delivery may still give the stronger
            // reason.
            if (pathsEqual && timesEqual) samePath = true;
        }
        if (nameAndSize) out.push_back({delivery, DeliveryMatch::Reason::nameAndSize});
        else if (samePath) out.push_back({delivery, DeliveryMatch::Reason::samePath});
    }
    // The stable sort keeps deliveries of the same date in ledger order.
    std::stable_sort(out.begin(), out.end(),
                     [](const DeliveryMatch& a, const DeliveryMatch& b) { return a.delivery.date > b.delivery.date; });
    return out;
}

}  // namespace

std::string_view toText(DeliveryLedger::Kind kind) {
    return kind == DeliveryLedger::Kind::export_ ? "export" : "gallery";
}

std::string_view toText(DeliveryMatch::Reason reason) {
    return reason == DeliveryMatch::Reason::nameAndSize ? "nameAndSize" : "samePath";
}

DeliveryLedger::DeliveryLedger(std::vector<Delivery> list) {
    for (auto& d : list)
        if (!d.photos.empty()) deliveries.push_back(std::move(d));
}

// A delivery without photos is ignored silently, as in the constructor.
void DeliveryLedger::record(Delivery delivery) {
    if (!delivery.photos.empty()) deliveries.push_back(std::move(delivery));
}

// Copies the other ledger's deliveries behind the present ones, without filtering or removing
// duplicates. This ledger keeps its own version.
void DeliveryLedger::append(const DeliveryLedger& other) {
    deliveries.insert(deliveries.end(), other.deliveries.begin(), other.deliveries.end());
}

std::vector<std::uint8_t> DeliveryLedger::data() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& d : deliveries) {
        nlohmann::json photos = nlohmann::json::array();
        for (const auto& p : d.photos) {
            nlohmann::json j = {{"name", p.name}, {"size", p.size}};
            // An absent path or capture time leaves its key out instead of writing null.
            if (p.path) j["path"] = *p.path;
            if (p.captured) j["captured"] = *p.captured;
            photos.push_back(std::move(j));
        }
        list.push_back({{"date", js::dateText(d.date)},
                        {"kind", std::string(toText(d.kind))},
                        {"title", d.title},
                        {"photos", std::move(photos)}});
    }
    JsonLayout layout;
    layout.escapeSlashes = true;
    // Writes the version the ledger holds, so a ledger that was read and saved again keeps the
    // number from its file.
    const std::string text = writeJson({{"version", version}, {"deliveries", std::move(list)}}, layout);
    return {text.begin(), text.end()};
}

DeliveryLedger DeliveryLedger::read(std::span<const std::uint8_t> bytes) {
    const auto j = js::parse(bytes);
    DeliveryLedger ledger;
    ledger.version = js::integer(j, "version");
    for (const auto& d : js::array(j, "deliveries")) {
        Delivery delivery;
        delivery.date = js::date(d, "date");
        delivery.kind = kindFrom(d);
        delivery.title = js::text(d, "title");
        // The values are positional and must follow the field order of DeliveredPhoto: name, size,
        // path, captured.
        for (const auto& p : js::array(d, "photos"))
            delivery.photos.push_back({js::text(p, "name"), js::integer(p, "size"), js::optionalText(p, "path"),
                                       js::optionalText(p, "captured")});
        // Read as written: a stored delivery without photos stays.
        ledger.deliveries.push_back(std::move(delivery));
    }
    return ledger;
}

std::vector<DeliveryMatch> DeliveryLedger::matches(const DeliveredPhoto& photo) const {
    return matchIn(deliveries, photo);
}

// Builds the full match list, copied deliveries included, just to test for emptiness; Index avoids
// that cost for many photos.
bool DeliveryLedger::wasDelivered(const DeliveredPhoto& photo) const { return !matches(photo).empty(); }

// Stores a copy of the whole delivery under each distinct name, so the index does not depend on
// the ledger's lifetime, at the price of memory: a delivery of 300 differently named photos is
// held 300 times.
DeliveryLedger::NameIndex::NameIndex(const DeliveryLedger& ledger) {
    for (const auto& delivery : ledger.deliveries) {
        std::unordered_set<std::string> names;
        for (const auto& p : delivery.photos) {
            std::string name = unicode::lowercased(p.name);
            // The set keeps a delivery with both IMG_1.jpg and img_1.JPG from entering the same
            // list twice, which would double its match.
            if (names.insert(name).second) byName[std::move(name)].push_back(delivery);
        }
    }
}

std::vector<DeliveryMatch> DeliveryLedger::NameIndex::matches(const DeliveredPhoto& photo) const {
    auto it = byName.find(unicode::lowercased(photo.name));
    if (it == byName.end()) return {};
    // The temporary ledger holds just the deliveries with this name, in ledger order, so results
    // equal those of the full ledger.
    return DeliveryLedger(it->second).matches(photo);
}

// Splits the rules of matchIn into four key sets, one for each combination of fields that can make
// a match. A photo with both path and time goes into timed, pathAll and pathTime.
DeliveryLedger::Index::Index(const DeliveryLedger& ledger) {
    for (const auto& delivery : ledger.deliveries) {
        for (const auto& p : delivery.photos) {
            const std::string n = unicode::lowercased(p.name), s = std::to_string(p.size);
            if (p.captured) timed.insert(exchange_key::join({n, s, *p.captured}));
            if (p.path) pathAll.insert(exchange_key::join({n, s, *p.path}));
            if (p.path && p.captured) pathTime.insert(exchange_key::join({n, *p.path, *p.captured}));
            // Kept apart from pathAll because a timed question may match by path and size just
            // where the stored photo has no time.
            if (p.path && !p.captured) pathUntimed.insert(exchange_key::join({n, s, *p.path}));
        }
    }
}

bool DeliveryLedger::Index::contains(const DeliveredPhoto& q) const {
    const std::string n = unicode::lowercased(q.name), s = std::to_string(q.size);
    // With a time, the order is equal name, size and time, then an untimed record with equal path
    // and size, then equal path and time with any size. Without a time, path and size must agree,
    // whether or not the record has a time.
    if (q.captured) {
        if (timed.count(exchange_key::join({n, s, *q.captured})) != 0) return true;
        if (!q.path) return false;
        return pathUntimed.count(exchange_key::join({n, s, *q.path})) != 0 ||
               pathTime.count(exchange_key::join({n, *q.path, *q.captured})) != 0;
    }
    return q.path && pathAll.count(exchange_key::join({n, s, *q.path})) != 0;
}

// Skips null sources. Answers are not sorted again, so newest-first order holds within one
// ledger's answers but not across sources.
std::vector<DeliveryMatch> DeliverySources::matches(const DeliveredPhoto& photo) const {
    std::vector<DeliveryMatch> out;
    for (const auto& source : sources) {
        if (!source) continue;
        auto found = source->matches(photo);
        out.insert(out.end(), found.begin(), found.end());
    }
    return out;
}

}  // namespace varnelt

// Uses the name with its letter case, in line with operator==, though matching ignores case. An
// absent optional contributes a fixed value.
std::size_t std::hash<varnelt::DeliveredPhoto>::operator()(const varnelt::DeliveredPhoto& p) const noexcept {
    std::size_t h = std::hash<std::string>{}(p.name);
    h = varnelt::hashCombine(h, std::hash<std::int64_t>{}(p.size));
    h = varnelt::hashCombine(h, p.path ? std::hash<std::string>{}(*p.path) : 0x5u);
    return varnelt::hashCombine(h, p.captured ? std::hash<std::string>{}(*p.captured) : 0x7u);
}

// Covers the same four fields as operator==, so equal deliveries get equal hashes. Photos are
// combined in list order, which equality also respects.
std::size_t std::hash<varnelt::DeliveryLedger::Delivery>::operator()(
    const varnelt::DeliveryLedger::Delivery& d) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(d.date.time_since_epoch().count());
    h = varnelt::hashCombine(h, static_cast<std::size_t>(d.kind));
    h = varnelt::hashCombine(h, std::hash<std::string>{}(d.title));
    for (const auto& p : d.photos) h = varnelt::hashCombine(h, std::hash<varnelt::DeliveredPhoto>{}(p));
    return h;
}
