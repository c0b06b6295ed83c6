#include "credit/credit_planner.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/hash.hpp"
#include "platform/text_list.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

namespace CreditPlanner {

namespace {

using Kind = CreditChange::Kind;

// The token keys as the context holds them, folded once: each Italian key and its English alias.
struct FoldedKey {
    std::string italian, english;
};
const std::array<FoldedKey, tokenAliases.size()>& foldedKeys() {
    static const auto keys = [] {
        std::array<FoldedKey, tokenAliases.size()> out;
        for (std::size_t i = 0; i < tokenAliases.size(); ++i)
            out[i] = {IPTCCodes::foldName(tokenAliases[i].second), IPTCCodes::foldName(tokenAliases[i].first)};
        return out;
    }();
    return keys;
}

// Positions in tokenAliases.
enum Token : std::size_t { fotografo, progetto, cliente, corpo, evento, citta, luogo, paese, pettorali, nomi, persone };

// What planning needs to know of a template text that holds a brace. A folder's photos are all
// planned with the same texts, so each thread finds these once per distinct text.
struct TextFacts {
    IPTCCodes::Parsed parsed;
    bool usesDate = false;              // a date, time or year code
    CreditCodeList::CodeTokens tokens;  // bib and name tokens anywhere in it
    std::string folded;                 // trimmed of spaces and tabs and folded: a keyword token
    // The first unknown token, found once: a plan's contexts always hold the same keys.
    std::optional<std::optional<std::string>> unknown;

    const std::optional<std::string>& firstUnknown(const IPTCCodes::Context& context) {
        if (!unknown) {
            auto all = parsed.unknownCodes(context);
            unknown.emplace(all.empty() ? std::nullopt : std::optional<std::string>(std::move(all.front())));
        }
        return *unknown;
    }

    explicit TextFacts(const std::string& text)
        : parsed(text),
          tokens(CreditCodeList::CodeTokens::of(text)),
          folded(unicode::fold(unicode::trimWhiteSpace(text))) {
        for (const auto code : parsed.codes()) usesDate = usesDate || IPTCCodes::needsDate(code);
    }
};

class KnownTexts {
public:
    // Called as a public entry point starts, so that no reference handed out is dropped while
    // it is in use; one plan adds a few dozen texts at most.
    static void makeRoom() {
        if (texts().size() > 4096) texts().clear();
    }
    static TextFacts& of(const std::string& text) {
        auto& all = texts();
        if (const auto it = all.find(text); it != all.end()) return it->second;
        return all.try_emplace(text, text).first->second;
    }

private:
    static std::unordered_map<std::string, TextFacts>& texts() {
        thread_local std::unordered_map<std::string, TextFacts> known;
        return known;
    }
};

bool hasBrace(std::string_view text) { return text.find('{') != std::string_view::npos; }

// The text with its code-list references replaced; the text itself when it has none.
struct Referenced {
    std::optional<std::string> expanded;
    const std::string& text;  // refers to `expanded` or to the value: never copied

    Referenced(const Referenced&) = delete;

    Referenced(const CreditCodeList& list, const std::string& value)
        : expanded(value.find('=') == std::string::npos ? std::nullopt
                                                        : std::optional<std::string>(list.expandReferences(value))),
          text(expanded ? *expanded : value) {}
};

// The text expanded in a context: tokens replaced, trimmed of spaces and tabs.
std::string expanded(const std::string& text, const IPTCCodes::Context& context) {
    return hasBrace(text) ? KnownTexts::of(text).parsed.expand(context) : text;
}

using Values = std::array<std::string, tokenAliases.size()>;

void setPhoto(IPTCCodes::Context& context, const Photo& photo) {
    context.date = photo.date;
    context.camera = photo.camera;
    context.fileName = photo.fileName;
    context.number = photo.number;
    context.timeZone = photo.timeZone;
    context.total = photo.total;
}

// A token context that keeps its 22 named keys: filling it for the next photo reuses the map's
// entries and the strings' storage instead of building the map again.
class ReusableContext {
public:
    ReusableContext() {
        const auto& keys = foldedKeys();
        for (std::size_t i = 0; i < keys.size(); ++i)
            slots_[i] = {&context_.named[keys[i].italian], &context_.named[keys[i].english]};
    }
    ReusableContext(const ReusableContext&) = delete;
    ReusableContext& operator=(const ReusableContext&) = delete;

    const IPTCCodes::Context& fill(const Photo& photo, const Values& values) {
        setPhoto(context_, photo);
        for (std::size_t i = 0; i < slots_.size(); ++i) set(i, values[i]);
        return context_;
    }
    // The names of the photo's codes under "nomi", "persone" and their aliases.
    void setNames(const std::string& names) {
        set(nomi, names);
        set(persone, names);
    }
    const IPTCCodes::Context& get() const { return context_; }

private:
    void set(std::size_t token, const std::string& value) {
        *slots_[token].first = value;
        *slots_[token].second = value;
    }

    IPTCCodes::Context context_;
    std::array<std::pair<std::string*, std::string*>, tokenAliases.size()> slots_{};
};

// Each thread's contexts, refilled for every photo it plans; nothing of one plan outlives it.
struct Contexts {
    IPTCCodes::Context base;  // the photo's values, no named ones
    ReusableContext named;
};
Contexts& threadContexts() {
    thread_local Contexts contexts;
    return contexts;
}

// The token values of one photo under one template, made when a text first needs them.
class PhotoTokens {
public:
    PhotoTokens(const CreditResolved& resolved, const Photo& photo) : resolved_(resolved), photo_(photo) {}

    const std::vector<std::string>& names() {
        if (!names_) names_ = resolved_.codes.names(photo_.codes);
        return *names_;
    }
    // The context for one field: the names of codes are joined by "; " in list fields and by
    // ", " elsewhere. The two differ in those names alone, so one context is switched between
    // them; what it answers holds until the next call.
    const IPTCCodes::Context& context(bool listField) {
        auto& contexts = threadContexts();
        if (!filled_) {
            auto values = namedValues(contexts.base);
            plainNames_ = joined(names(), ", ");
            listNames_ = joined(names(), "; ");
            values[nomi] = plainNames_;
            values[persone] = plainNames_;
            contexts.named.fill(photo_, values);
            filled_ = true;
            listMode_ = false;
        }
        if (listField != listMode_) {
            contexts.named.setNames(listField ? listNames_ : plainNames_);
            listMode_ = listField;
        }
        return contexts.named.get();
    }
    IPTCCodes::Context context(std::string_view separator) {
        auto& contexts = threadContexts();
        auto values = namedValues(contexts.base);
        values[nomi] = joined(names(), separator);
        values[persone] = values[nomi];
        filled_ = false;
        return contexts.named.fill(photo_, values);
    }

private:
    Values namedValues(IPTCCodes::Context& base) {
        setPhoto(base, photo_);
        // The rule value of a field: its text with references and built-in codes replaced.
        auto ruleValue = [&](IPTCField field) -> std::string {
            const auto it = resolved_.rules.find(field);
            if (it == resolved_.rules.end()) return {};
            return expanded(Referenced(resolved_.codes, it->second.value).text, base);
        };
        Values v;
        const auto creator = ruleValue(IPTCField::creator);
        v[fotografo] = unicode::trimWhiteSpace(std::string_view(creator).substr(0, creator.find(';')));
        v[progetto] = resolved_.projectName.value_or("");
        v[cliente] = resolved_.client.value_or("");
        v[corpo] = photo_.body.value_or("");
        v[evento] = ruleValue(IPTCField::event);
        v[citta] = ruleValue(IPTCField::city);
        v[luogo] = ruleValue(IPTCField::sublocation);
        v[paese] = ruleValue(IPTCField::country);
        v[pettorali] = joined(photo_.codes, ", ");
        return v;
    }

    const CreditResolved& resolved_;
    const Photo& photo_;
    std::optional<std::vector<std::string>> names_;
    std::string plainNames_, listNames_;
    bool filled_ = false;
    bool listMode_ = false;
};

bool isFolded(std::string_view folded, const auto& tokens) {
    return std::find(tokens.begin(), tokens.end(), folded) != tokens.end();
}

// The pieces of a list value, each cleaned, empty ones dropped.
std::vector<std::string> listPieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(';', start), text.size());
        auto piece = clean(text.substr(start, end - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        start = end + 1;
    }
    return pieces;
}

bool cannotBeWritten(Kind kind) {
    return kind == Kind::needsDate || kind == Kind::needsCodes || kind == Kind::needsValue || kind == Kind::unknownCode;
}

}  // namespace

std::string cleanScalars(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out[i] = ' ';
        } else if (c == 0xEF && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0xBF &&
                   (static_cast<unsigned char>(out[i + 2]) & 0xFE) == 0xBE) {
            // U+FFFE and U+FFFF, three bytes, become one space.
            out.replace(i, 3, " ");
        }
    }
    return out;
}

namespace {

bool needsScalarCleaning(std::string_view text) {
    // No early exit, so that the compiler may test many bytes at once.
    unsigned found = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        found |= (unsigned(b < 0x20) & unsigned(b != '\t') & unsigned(b != '\n') & unsigned(b != '\r')) |
                 unsigned(b == 0xEF);
    }
    return found != 0;
}

// clean() of a text given away: most values need only trimming, done without a copy.
std::string cleaned(std::string text) {
    if (needsScalarCleaning(text)) text = cleanScalars(text);
    const auto kept = unicode::trimWhiteSpaceAndNewlines(text);
    const auto begin = static_cast<std::size_t>(kept.data() - text.data());
    text.erase(begin + kept.size());
    text.erase(0, begin);
    return text;
}

}  // namespace

std::string clean(std::string_view text) {
    if (needsScalarCleaning(text)) return cleaned(std::string(text));
    return std::string(unicode::trimWhiteSpaceAndNewlines(text));
}

IPTCCodes::Context context(const CreditResolved& resolved, const Photo& photo, std::string_view separator) {
    KnownTexts::makeRoom();
    return PhotoTokens(resolved, photo).context(separator);
}

namespace {

// What the steps of one plan share: the template, the photo and its token values.
struct Planning {
    const CreditResolved& resolved;
    const Photo& photo;
    PhotoTokens tokens;

    // Tokens that cannot be filled from the photo's codes.
    bool unfilled(const TextFacts& facts) {
        const auto& t = facts.tokens;
        return t.unfilled(!photo.codes.empty(), !t.names || !tokens.names().empty());
    }
};

// The copyright status follows a copyright that the template writes, unless the template has a
// status rule of its own.
std::optional<ResolvedRule> automaticStatusRule(const CreditResolved& resolved) {
    if (resolved.rules.contains(IPTCField::copyrightStatus)) return std::nullopt;
    const auto it = resolved.rules.find(IPTCField::copyright);
    if (it == resolved.rules.end() || it->second.mode == WriteMode::clear) return std::nullopt;
    return ResolvedRule{"True", WriteMode::ifEmpty, it->second.origin};
}

// What a rule's text gives one field of the photo: the value, cleaned, or the kind of change
// that says why it cannot be written (with the text that change shows).
struct RuleText {
    std::string value;
    std::optional<Kind> refused;
};

RuleText ruleText(IPTCField field, const std::string& value, Planning& planning) {
    TextFacts* storedFacts = nullptr;
    if (hasBrace(value)) {
        storedFacts = &KnownTexts::of(value);
        if (!planning.photo.date && storedFacts->usesDate) return {{}, Kind::needsDate};
        if (planning.unfilled(*storedFacts)) return {{}, Kind::needsCodes};
    }
    const Referenced referenced(planning.resolved.codes, value);
    const bool isList = isListField(field);
    std::string text;
    if (hasBrace(referenced.text)) {
        auto& facts = referenced.expanded ? KnownTexts::of(referenced.text) : *storedFacts;
        const auto& context = planning.tokens.context(isList);
        if (const auto& unknown = facts.firstUnknown(context)) return {*unknown, Kind::unknownCode};
        auto filled = facts.parsed.expandWhenFilled(context);
        if (!filled) return {{}, Kind::needsValue};
        text = cleaned(std::move(*filled));
    } else {
        text = clean(referenced.text);
    }
    if (isList && (text.find(';') != std::string::npos)) text = joined(listPieces(text), "; ");
    return {std::move(text), std::nullopt};
}

// An add rule's value: the current one when it already holds the new one, else both.
std::string withAdded(const std::string& current, std::string value, bool isList) {
    bool contained;
    if (isList) {
        const auto pieces = listPieces(current);
        contained = std::find(pieces.begin(), pieces.end(), value) != pieces.end();
    } else {
        contained = current.find(value) != std::string::npos;
    }
    return contained ? current : current + (isList ? "; " : " ") + value;
}

Kind changeKind(const std::string& newValue, const std::string& current, WriteMode mode) {
    if (newValue == current) return Kind::same;
    if (current.empty()) return Kind::write;
    if (mode == WriteMode::ifEmpty) return Kind::kept;
    return Kind::replace;
}

// The change one rule makes to its field; none when the rule's text comes out empty.
std::optional<CreditChange> planField(IPTCField field, const ResolvedRule& rule, std::string current,
                                      Planning& planning) {
    if (rule.mode == WriteMode::clear) {
        const Kind kind = current.empty() ? Kind::same : Kind::clear;
        return CreditChange{field, std::move(current), {}, kind};
    }
    auto text = ruleText(field, rule.value, planning);
    if (text.refused) return CreditChange{field, std::move(current), std::move(text.value), *text.refused};
    if (text.value.empty()) return std::nullopt;
    std::string newValue = rule.mode == WriteMode::add && allowsAdd(field) && !current.empty()
                               ? withAdded(current, std::move(text.value), isListField(field))
                               : std::move(text.value);
    const Kind kind = changeKind(newValue, current, rule.mode);
    return CreditChange{field, std::move(current), std::move(newValue), kind};
}

// The changes of every field with a rule, in field order; the kind of the copyright's change
// when it has one.
std::optional<Kind> planFields(const IPTCFields& current, const std::optional<ResolvedRule>& statusRule,
                               Planning& planning, PhotoPlan& plan) {
    // The rules and the photo's values by field number, each map walked once.
    std::array<const ResolvedRule*, kIPTCFieldCount> rules{};
    for (const auto& [field, rule] : planning.resolved.rules) rules[number(field)] = &rule;
    if (statusRule) rules[number(IPTCField::copyrightStatus)] = &*statusRule;
    std::array<const std::string*, kIPTCFieldCount> values{};
    for (const auto& [field, value] : current.values) values[number(field)] = &value;

    std::optional<Kind> copyrightKind;
    for (const auto field : allIPTCFields()) {
        const ResolvedRule* rule = rules[number(field)];
        if (!rule) continue;
        std::string now = values[number(field)] ? clean(*values[number(field)]) : std::string();
        auto change = planField(field, *rule, std::move(now), planning);
        if (!change) continue;
        if (field == IPTCField::copyright) copyrightKind = change->kind;
        plan.changes.push_back(std::move(*change));
    }
    return copyrightKind;
}

// Keywords: a keyword that is one code token stands for several; the others are expanded.
void planKeywords(const IPTCFields& current, Planning& planning, PhotoPlan& plan) {
    // A photo holds few keywords and a template adds few: a scan beats building sets.
    auto addItem = [&](std::string_view item) {
        auto text = clean(item);
        const auto& have = current.keywords;
        const auto& added = plan.addKeywords;
        if (text.empty() || std::find(have.begin(), have.end(), text) != have.end() ||
            std::find(added.begin(), added.end(), text) != added.end())
            return;
        plan.addKeywords.push_back(std::move(text));
    };
    for (const auto& keyword : planning.resolved.keywords) {
        if (hasBrace(keyword)) {
            const auto& facts = KnownTexts::of(keyword);
            if (isFolded(facts.folded, CreditCodeList::nameTokens)) {
                for (const auto& name : planning.tokens.names()) addItem(name);
                continue;
            }
            if (isFolded(facts.folded, CreditCodeList::bibTokens)) {
                for (const auto& code : planning.photo.codes) addItem(code);
                continue;
            }
            if (planning.unfilled(facts)) continue;
        }
        const Referenced referenced(planning.resolved.codes, keyword);
        if (hasBrace(referenced.text)) {
            auto& facts = KnownTexts::of(referenced.text);
            const auto& context = planning.tokens.context(false);
            if (facts.firstUnknown(context)) {
                plan.unknownKeywords.push_back(keyword);
                continue;
            }
            addItem(facts.parsed.expand(context));
        } else {
            addItem(referenced.text);
        }
    }
}

void markTooLongForIIM(PhotoPlan& plan) {
    for (const auto& change : plan.changes)
        if ((change.kind == Kind::write || change.kind == Kind::replace) &&
            IIMLimit::tooLong(change.field, change.newValue))
            plan.tooLongForIIM.push_back(change.field);
}

}  // namespace

PhotoPlan plan(const CreditResolved& given, const IPTCFields& current, const Photo& photo) {
    KnownTexts::makeRoom();
    const auto own = given.forPhotoShared(photo);
    const CreditResolved& resolved = own ? *own : given;
    Planning planning{resolved, photo, PhotoTokens(resolved, photo)};
    const bool automaticStatus = !resolved.rules.contains(IPTCField::copyrightStatus);
    const auto statusRule = automaticStatusRule(resolved);

    PhotoPlan plan;
    plan.changes.reserve(resolved.rules.size() + 1);
    const auto copyrightKind = planFields(current, statusRule, planning, plan);
    // An automatic status goes with a copyright that cannot be written.
    if (automaticStatus && copyrightKind && cannotBeWritten(*copyrightKind))
        std::erase_if(plan.changes, [](const CreditChange& c) { return c.field == IPTCField::copyrightStatus; });
    planKeywords(current, planning, plan);
    markTooLongForIIM(plan);
    return plan;
}

}  // namespace CreditPlanner

IPTCPatch PhotoPlan::patch() const {
    IPTCPatch out;
    for (const auto& change : changes) {
        if (change.kind == CreditChange::Kind::write || change.kind == CreditChange::Kind::replace)
            out.values.insert_or_assign(change.field, change.newValue);
        else if (change.kind == CreditChange::Kind::clear) out.values.insert_or_assign(change.field, std::string());
    }
    out.addKeywords = addKeywords;
    return out;
}

std::vector<CreditChange> PhotoPlan::conflicts() const {
    std::vector<CreditChange> out;
    for (const auto& change : changes)
        if (change.kind == CreditChange::Kind::replace || change.kind == CreditChange::Kind::kept)
            out.push_back(change);
    return out;
}

}  // namespace varnelt

std::size_t std::hash<varnelt::CreditChange>::operator()(const varnelt::CreditChange& change) const noexcept {
    using varnelt::hashCombine;
    const std::hash<std::string> text;
    std::size_t h = hashCombine(std::hash<varnelt::IPTCField>{}(change.field), text(change.old));
    h = hashCombine(h, text(change.newValue));
    return hashCombine(h, static_cast<std::size_t>(change.kind));
}

std::size_t std::hash<varnelt::PhotoPlan>::operator()(const varnelt::PhotoPlan& plan) const noexcept {
    using varnelt::hashCombine;
    const std::hash<std::string> text;
    std::size_t h = plan.changes.size();
    for (const auto& change : plan.changes) h = hashCombine(h, std::hash<varnelt::CreditChange>{}(change));
    h = hashCombine(h, plan.addKeywords.size());
    for (const auto& keyword : plan.addKeywords) h = hashCombine(h, text(keyword));
    h = hashCombine(h, plan.tooLongForIIM.size());
    for (const auto field : plan.tooLongForIIM) h = hashCombine(h, std::hash<varnelt::IPTCField>{}(field));
    h = hashCombine(h, plan.unknownKeywords.size());
    for (const auto& keyword : plan.unknownKeywords) h = hashCombine(h, text(keyword));
    return h;
}
