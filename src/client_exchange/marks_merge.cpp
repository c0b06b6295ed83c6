/*
 * Pairs the photos of a marks file with local files, then works out how two sets of marks combine.
 * match runs the passes over two shrinking pools, so a pair made by a strict key is out of reach
 * of the looser ones. outcome compares mine with theirs and answers take, same or conflict;
 * resolve settles the pair by a choice, and its merge branch asks outcome first. In the merge code
 * a rotation of 0 counts as undecided and gives way to the other side's.
 */
#include "client_exchange/marks_merge.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "client_exchange/exchange_key.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace MarksMatcher {

namespace {

struct Parts {
    std::string name;  // lower-cased
    std::string size;
    // Points into the caller's photo or local file, so those vectors must stay unchanged while the
    // parts are in use.
    const std::optional<std::string>* captured;
};

// Which parts make a pass's key; a pass that needs the time gives items without one no key.
struct Pass {
    bool name, size, time;
};
constexpr std::array<Pass, 4> kPasses = {
    {{true, true, true}, {true, false, true}, {false, true, true}, {true, true, false}}};

std::optional<std::string> keyOf(const Parts& p, const Pass& pass) {
    if (pass.time && !*p.captured) return std::nullopt;
    const std::string_view time = pass.time ? std::string_view(**p.captured) : std::string_view();
    if (pass.name && pass.size && pass.time) return exchange_key::join({p.name, p.size, time});
    if (pass.name && pass.time) return exchange_key::join({p.name, time});
    if (pass.size && pass.time) return exchange_key::join({p.size, time});
    // Catches whatever the three tests above leave over, so a new pass with another combination of
    // parts needs its own line before this one.
    return exchange_key::join({p.name, p.size});
}

// Indices of the pool by key; a key held by two or more items is marked with SIZE_MAX.
std::unordered_map<std::string, std::size_t> uniqueKeys(const std::vector<Parts>& items,
                                                        const std::vector<bool>& pooled, const Pass& pass) {
    std::unordered_map<std::string, std::size_t> keys;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!pooled[i]) continue;
        auto key = keyOf(items[i], pass);
        if (!key) continue;
        auto [it, fresh] = keys.emplace(std::move(*key), i);
        // emplace leaves an existing entry alone, so the first index is overwritten here; a third
        // item with the same key finds the mark and sets it again.
        if (!fresh) it->second = SIZE_MAX;
    }
    return keys;
}

}  // namespace

Result match(const std::vector<MarksFile::Photo>& photos, const std::vector<MarksLocal>& locals) {
    std::vector<Parts> p, l;
    for (const auto& photo : photos)
        p.push_back({unicode::lowercased(photo.name), std::to_string(photo.size), &photo.captured});
    for (const auto& local : locals)
        l.push_back({unicode::lowercased(local.url.filename().string()), std::to_string(local.size), &local.captured});
    std::vector<bool> photoPooled(photos.size(), true), localPooled(locals.size(), true);
    Result result;
    // Pools change after both key maps are built, so a pairing counts from the next pass on and
    // can make a shared key unique. Take two photos a.jpg of size 10, one with time T and one
    // without, and two such local files: the first pass pairs the ones with T, and the last pass
    // pairs the rest by name and size.
    for (const auto& pass : kPasses) {
        const auto photoKeys = uniqueKeys(p, photoPooled, pass);
        const auto localKeys = uniqueKeys(l, localPooled, pass);
        for (const auto& [key, pi] : photoKeys) {
            if (pi == SIZE_MAX) continue;
            auto it = localKeys.find(key);
            if (it == localKeys.end() || it->second == SIZE_MAX) continue;
            result.found.emplace(locals[it->second].url, photos[pi]);
            photoPooled[pi] = false;
            localPooled[it->second] = false;
        }
    }
    // Photos whose keys stayed ambiguous end up here too, not just those without a counterpart.
    for (std::size_t i = 0; i < photos.size(); ++i)
        if (photoPooled[i]) result.missing.push_back(photos[i]);
    return result;
}

}  // namespace MarksMatcher

namespace MarksMerge {

namespace {

// In the order of the Choice enumerators, because both conversions use the enumerator's value as
// the index.
constexpr std::array<std::string_view, 3> kChoiceNames = {"mine", "theirs", "merge"};

int mergedRotation(const Marks& mine, const Marks& theirs) {
    return mine.rotation != 0 ? mine.rotation : theirs.rotation;
}

bool rotationsClash(const Marks& mine, const Marks& theirs) {
    return mine.rotation != 0 && theirs.rotation != 0 && mine.rotation != theirs.rotation;
}

Marks withRating(const Marks& rating, int rotation) { return Marks(rating.stars, rating.color, rating.flag, rotation); }

}  // namespace

std::string_view toText(Choice choice) { return kChoiceNames[static_cast<std::size_t>(choice)]; }

std::optional<Choice> choiceFromText(std::string_view text) {
    for (std::size_t i = 0; i < kChoiceNames.size(); ++i)
        if (kChoiceNames[i] == text) return static_cast<Choice>(i);
    return std::nullopt;
}

void to_json(nlohmann::json& j, Choice choice) { j = std::string(toText(choice)); }

void from_json(const nlohmann::json& j, Choice& choice) {
    if (!j.is_string()) throw nlohmann::json::type_error::create(302, "a choice must be a string", &j);
    auto found = choiceFromText(j.get_ref<const std::string&>());
    // Bad input surfaces as a JSON library exception, and choice keeps its old value.
    if (!found) throw nlohmann::json::other_error::create(501, "unknown choice: " + j.get<std::string>(), &j);
    choice = *found;
}

Outcome outcome(const Marks& mine, const Marks& theirs) {
    // An unrated side has no say on the rating, so the other side's is used. With mine unrated but
    // rotated, and theirs at 3 stars with rotation 0, the candidate has 3 stars and my rotation.
    if (mine.hasNoRating() || theirs.hasNoRating()) {
        if (rotationsClash(mine, theirs)) return Outcome::conflict();
        const Marks candidate = withRating(mine.hasNoRating() ? theirs : mine, mergedRotation(mine, theirs));
        return candidate == mine ? Outcome::same() : Outcome::take(candidate);
    }
    // Both sides are rated here, so the ratings must agree, and a rotation is the one thing left
    // to gain.
    if (!mine.sameRating(theirs) || rotationsClash(mine, theirs)) return Outcome::conflict();
    const Marks candidate = withRating(mine, mergedRotation(mine, theirs));
    return candidate == mine ? Outcome::same() : Outcome::take(candidate);
}

Marks resolve(const Marks& mine, const Marks& theirs, Choice choice) {
    switch (choice) {
    case Choice::mine: return mine;
    case Choice::theirs:
        // Theirs wins where it says something: an unrated theirs does not erase my rating, nor a
        // rotation of 0 my rotation.
        return withRating(theirs.hasNoRating() ? mine : theirs, theirs.rotation != 0 ? theirs.rotation : mine.rotation);
    case Choice::merge: break;
    }
    const Outcome first = outcome(mine, theirs);
    if (first.kind == Outcome::Kind::take) return first.marks;
    const int rotation = mergedRotation(mine, theirs);
    if (mine.hasNoRating()) return withRating(theirs, rotation);
    if (theirs.hasNoRating()) return withRating(mine, rotation);
    // A reject survives when both sides reject; reject with pick gives pick, and reject with none
    // gives none.
    const Flag flag = mine.flag == Flag::reject && theirs.flag == Flag::reject ? Flag::reject
                      : mine.flag == Flag::pick || theirs.flag == Flag::pick   ? Flag::pick
                                                                               : Flag::none;
    // The higher star count wins, and my color goes first: 2 stars with a color against 4 stars
    // without one gives 4 stars with that color.
    return Marks(std::max(mine.stars, theirs.stars), mine.color ? mine.color : theirs.color, flag, rotation);
}

}  // namespace MarksMerge

}  // namespace varnelt
