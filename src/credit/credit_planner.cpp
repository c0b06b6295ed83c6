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

PhotoPlan plan(const CreditResolved& given, const IPTCFields& current, const Photo& photo) {
    KnownTexts::makeRoom();
    const auto own = given.forPhotoShared(photo);
    const CreditResolved& resolved = own ? *own : given;
    const CreditCodeList& list = resolved.codes;
    PhotoTokens tokens(resolved, photo);
    // Tokens that cannot be filled from the photo's codes.
    auto unfilled = [&](const TextFacts& facts) {
        const auto& t = facts.tokens;
        return t.unfilled(!photo.codes.empty(), !t.names || !tokens.names().empty());
    };

    // The copyright status follows a copyright that the template writes, unless the template
    // has a status rule of its own.
    const bool automaticStatus = !resolved.rules.contains(IPTCField::copyrightStatus);
    std::optional<ResolvedRule> statusRule;
    if (automaticStatus) {
        if (const auto it = resolved.rules.find(IPTCField::copyright);
            it != resolved.rules.end() && it->second.mode != WriteMode::clear)
            statusRule = ResolvedRule{"True", WriteMode::ifEmpty, it->second.origin};
    }

    // The rules and the photo's values by field number, each map walked once.
    std::array<const ResolvedRule*, kIPTCFieldCount> rules{};
    for (const auto& [field, rule] : resolved.rules) rules[number(field)] = &rule;
    if (statusRule) rules[number(IPTCField::copyrightStatus)] = &*statusRule;
    std::array<const std::string*, kIPTCFieldCount> values{};
    for (const auto& [field, value] : current.values) values[number(field)] = &value;

    PhotoPlan plan;
    plan.changes.reserve(resolved.rules.size() + 1);
    std::optional<Kind> copyrightKind;
    for (const auto field : allIPTCFields()) {
        const ResolvedRule* rule = rules[number(field)];
        if (!rule) continue;
        const auto change = [&](std::string old, std::string value, Kind kind) {
            if (field == IPTCField::copyright) copyrightKind = kind;
            plan.changes.push_back(CreditChange{field, std::move(old), std::move(value), kind});
        };
        std::string cur = values[number(field)] ? clean(*values[number(field)]) : std::string();
        if (rule->mode == WriteMode::clear) {
            const Kind kind = cur.empty() ? Kind::same : Kind::clear;
            change(std::move(cur), {}, kind);
            continue;
        }
        const std::string& value = rule->value;
        TextFacts* storedFacts = nullptr;
        if (hasBrace(value)) {
            storedFacts = &KnownTexts::of(value);
            const auto& facts = *storedFacts;
            if (!photo.date && facts.usesDate) {
                change(std::move(cur), {}, Kind::needsDate);
                continue;
            }
            if (unfilled(facts)) {
                change(std::move(cur), {}, Kind::needsCodes);
                continue;
            }
        }
        const Referenced referenced(list, value);
        const bool isList = isListField(field);
        std::string v;
        if (hasBrace(referenced.text)) {
            auto& facts = referenced.expanded ? KnownTexts::of(referenced.text) : *storedFacts;
            const auto& parsed = facts.parsed;
            const auto& context = tokens.context(isList);
            if (const auto& unknown = facts.firstUnknown(context)) {
                change(std::move(cur), *unknown, Kind::unknownCode);
                continue;
            }
            auto filled = parsed.expandWhenFilled(context);
            if (!filled) {
                change(std::move(cur), {}, Kind::needsValue);
                continue;
            }
            v = cleaned(std::move(*filled));
        } else {
            v = clean(referenced.text);
        }
        if (isList && (v.find(';') != std::string::npos)) v = joined(listPieces(v), "; ");
        if (v.empty()) continue;

        std::string newValue = std::move(v);
        if (rule->mode == WriteMode::add && allowsAdd(field) && !cur.empty()) {
            bool contained;
            if (isList) {
                const auto pieces = listPieces(cur);
                contained = std::find(pieces.begin(), pieces.end(), newValue) != pieces.end();
            } else {
                contained = cur.find(newValue) != std::string::npos;
            }
            newValue = contained ? cur : cur + (isList ? "; " : " ") + newValue;
        }
        Kind kind;
        if (newValue == cur) kind = Kind::same;
        else if (cur.empty()) kind = Kind::write;
        else if (rule->mode == WriteMode::ifEmpty) kind = Kind::kept;
        else kind = Kind::replace;
        change(std::move(cur), std::move(newValue), kind);
    }
    if (automaticStatus && copyrightKind && cannotBeWritten(*copyrightKind))
        std::erase_if(plan.changes, [](const CreditChange& c) { return c.field == IPTCField::copyrightStatus; });

    // Keywords: a keyword that is one code token stands for several; the others are expanded.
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
    for (const auto& keyword : resolved.keywords) {
        if (hasBrace(keyword)) {
            const auto& facts = KnownTexts::of(keyword);
            if (isFolded(facts.folded, CreditCodeList::nameTokens)) {
                for (const auto& name : tokens.names()) addItem(name);
                continue;
            }
            if (isFolded(facts.folded, CreditCodeList::bibTokens)) {
                for (const auto& code : photo.codes) addItem(code);
                continue;
            }
            if (unfilled(facts)) continue;
        }
        const Referenced referenced(list, keyword);
        if (hasBrace(referenced.text)) {
            auto& facts = KnownTexts::of(referenced.text);
            const auto& context = tokens.context(false);
            if (facts.firstUnknown(context)) {
                plan.unknownKeywords.push_back(keyword);
                continue;
            }
            addItem(facts.parsed.expand(context));
        } else {
            addItem(referenced.text);
        }
    }

    for (const auto& change : plan.changes)
        if ((change.kind == Kind::write || change.kind == Kind::replace) &&
            IIMLimit::tooLong(change.field, change.newValue))
            plan.tooLongForIIM.push_back(change.field);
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
