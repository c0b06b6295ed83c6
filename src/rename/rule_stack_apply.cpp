// Applying a rule stack to a batch: rule by rule over every subject, so that counters number the
// batch in its order and name formats see the whole batch for its shooting days.
#include <memory>
#include <unordered_map>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"
#include "rename/rename_engine.hpp"
#include "rename/rule_stack.hpp"
#include "rename/template_render.hpp"
#include "rename/user_patterns.hpp"

namespace varnelt {

namespace {

using Op = RenameOperation;

// start + step × count, or absent when that leaves the 64-bit range.
std::optional<std::int64_t> numberAfter(std::int64_t start, std::int64_t step, std::int64_t count) {
    // For start 10, step 5 and count 3 the product is 15 and the sum 25. The builtins report
    // overflow where plain signed arithmetic would be undefined. The product is checked on its
    // own, so it has to fit even when adding a negative start would bring the sum back into range.
    std::int64_t product = 0, sum = 0;
    if (__builtin_mul_overflow(step, count, &product) || __builtin_add_overflow(start, product, &sum))
        return std::nullopt;
    return sum;
}

bool sameName(const FileName& a, const FileName& b) { return a == b; }

// The pointers refer to the caller's subjects, which have to stay in place for as long as the list
// is used.
std::vector<const RenameSubject*> addressesOf(std::span<const RenameSubject> subjects) {
    std::vector<const RenameSubject*> out;
    out.reserve(subjects.size());
    for (const auto& subject : subjects) out.push_back(&subject);
    return out;
}

// Existing names and the rendered prefix and suffix all pass through here, so they compare without
// regard to case or to how accents are composed.
std::string folded(std::string_view text) { return unicode::lowercased(unicode::nfc(text)); }

// The number in an existing name between the prefix and the suffix that a format renders around
// its counter: "trip_0041.jpg" for "trip_" and "" gives 41; "trip_0041-old.jpg" gives none.
std::optional<std::int64_t> counterNumber(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // Only the name is folded here; the prefix and suffix have to arrive folded, as
    // continuationStart passes them, or the comparisons below miss.
    const std::string text = folded(name);
    if (!text.starts_with(prefix)) return std::nullopt;
    std::size_t at = prefix.size(), end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(end);
    if (!rest.starts_with(suffix)) return std::nullopt;
    rest.remove_prefix(suffix.size());
    // After the suffix a name may end or go on with an extension: a dot, then letters, numbers and
    // further dots. ".tar.gz" passes, while ".jpg copy" fails at the space.
    if (!rest.empty()) {
        if (rest.front() != '.') return std::nullopt;
        for (char32_t c : unicode::toUTF32(rest))
            if (c != U'.' && !unicode::isLetter(c) && !unicode::isNumber(c)) return std::nullopt;
    }
    // Leading zeros add nothing: "0041" runs through 0, 0, 4 and 41. A number too large for 64
    // bits gives none instead of a wrapped value.
    std::int64_t value = 0;
    for (; at < end; ++at)
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, text[at] - '0', &value))
            return std::nullopt;
    return value;
}

// Formats, counters and block protection give false, as does every operation other than the two
// named here.
bool changesOnlyTheExtension(const Rule& r) {
    const auto* operation = std::get_if<RuleAction::Operation>(&r.action.payload);
    if (!operation) return false;
    const auto kind = operation->operation.kind();
    return kind == Op::Case::setExtension || kind == Op::Case::changeExtensionCase;
}

// Whether the extensions a run gives come out the same when only the rules that change nothing
// but the extension run. Every other rule leaves an extension in Normalization Form C as it is,
// and the extension operations render no text: that holds unless a condition reads the base.
bool extensionsStandAlone(const RuleStack& stack, std::span<const RenameSubject* const> subjects) {
    // A name format rewrites the extension in Normalization Form C, so leaving that rule out would
    // show in an extension that is not yet in that form.
    for (const auto* subject : subjects)
        if (!unicode::isNFC(subject->name().ext)) return false;
    // Leaving out other rules leaves the base stale: if one rule inserts "x" and the next sets the
    // extension where the name contains "x", the second would no longer match. Disabled rules do
    // not count, as their conditions are not evaluated.
    for (const auto& r : stack.rules)
        for (const auto& condition : r.conditions)
            if (r.isEnabled && condition.which() == RuleCondition::Case::nameContains) return false;
    return true;
}

// Holds the state of one pass of a stack over a batch. The entries of results and contexts_ run
// parallel to subjects_ and carry names, issues and protected blocks from rule to rule, so rules
// have to be passed to rule() in stack order. The days, numbering and counters belong to the
// current rule and are reset for the next. The subjects, calendar, fallback and existing names are
// borrowed and have to outlive the run.
class Run {
public:
    Run(const RuleStack& stack, std::span<const RenameSubject* const> subjects, const TimeZone& calendar,
        std::string_view fallback, const RuleStack::ExistingNames& existingNames, bool extensionsOnly = false)
        : subjects_(subjects),
          calendar_(calendar),
          fallback_(fallback),
          existingNames_(existingNames),
          extensionsOnly_(extensionsOnly) {
        results.reserve(subjects.size());
        contexts_.reserve(subjects.size());
        // One UserPatterns object is shared by every subject's context and by the condition
        // checks, and the contexts keep it alive.
        const auto patterns = std::make_shared<UserPatterns>();
        for (const auto* subject : subjects) {
            // A subject that no rule touches keeps its own name, with no issues and no rule ids.
            results.push_back({subject->name(), {}, {}, {}});
            contexts_.push_back(OperationContext{stack.separators, {}, patterns});
        }
    }

    // Resets the per-rule state, then visits the subjects in batch order and performs the rule
    // where all its conditions hold. A rule without conditions holds for every subject.
    void rule(const Rule& r) {
        if (extensionsOnly_ && !changesOnlyTheExtension(r)) return;
        const auto* format = std::get_if<RuleAction::Format>(&r.action.payload);
        // Every rule gets one slot per subject, because variables() reads days_[i] for operations
        // as well as for formats.
        days_.assign(subjects_.size(), std::nullopt);
        numbering_.reset();
        if (format) {
            // The days are worked out from the whole batch, including subjects for which the
            // conditions below turn out not to hold.
            days_ = LongNight::day(subjects_, format->format.longNight);
            numbering_.emplace(format->format);
        }
        // Each rule numbers from its own start; counts left from an earlier rule would shift it.
        counts_.clear();
        firstNumbers_.clear();
        if (!r.isEnabled) return;
        for (std::size_t i = 0; i < subjects_.size(); ++i) {
            bool holds = true;
            for (const auto& condition : r.conditions) {
                // The condition sees the name as the earlier rules left it, not the subject's
                // first name.
                if (!condition.matches(*subjects_[i], results[i].newName, contexts_[i].patterns.get())) {
                    holds = false;
                    break;
                }
            }
            if (holds) perform(r, i);
        }
    }

    std::vector<RuleOutcome> results;

private:
    VariableContext variables(std::size_t i) const { return {*subjects_[i], results[i].newName, calendar_, days_[i]}; }

    void issues(const Rule& r, std::size_t i, const std::vector<OperationIssue>& found) {
        for (const auto& issue : found) results[i].issues.push_back({r.id(), issue});
    }

    // Both comparisons have to come before the new name is moved in, since they need the old one.
    // It runs at most once per rule and subject, so a rule id enters each of the two change lists
    // at most once for a subject.
    void record(const Rule& r, std::size_t i, OperationOutcome outcome) {
        RuleOutcome& result = results[i];
        if (!sameName(outcome.name, result.newName)) result.changedBy.push_back(r.id());
        if (!RenameText::same(outcome.name.ext, result.newName.ext)) result.changedExtensionBy.push_back(r.id());
        result.newName = std::move(outcome.name);
        if (outcome.issue) result.issues.push_back({r.id(), *outcome.issue});
    }

    // Renders the operation's texts, applies it, records the outcome (the subject's new name).
    void operate(const Rule& r, std::size_t i, const RenameOperation& operation) {
        // Stays empty when the operation has no variables to render, and the operation is then
        // applied as given without a copy.
        std::optional<RenameOperation> rendered;
        if (RenameEngine::rendersVariables(operation)) {
            std::vector<OperationIssue> found;
            // Variables are rendered against the current name, and rendering issues are recorded
            // ahead of the one that applying may give.
            rendered = RenameEngine::renderOperation(operation, found, variables(i), fallback_);
            issues(r, i, found);
        }
        record(r, i, RenameEngine::apply(rendered ? *rendered : operation, results[i].newName, contexts_[i]));
    }

    void perform(const Rule& r, std::size_t i) {
        const auto& action = r.action.payload;
        if (const auto* protect = std::get_if<RuleAction::Protect>(&action)) {
            // Protection changes no name itself. The block stays in this subject's context, so it
            // reaches the operations of later rules but not those already run.
            contexts_[i].protectedBlocks.push_back(protect->block);
        } else if (const auto* operation = std::get_if<RuleAction::Operation>(&action)) {
            operate(r, i, operation->operation);
        } else if (const auto* number = std::get_if<RuleAction::Number>(&action)) {
            const Counter& c = number->counter;
            const std::string key = c.resetKey(*subjects_[i], std::nullopt);
            // A key seen for the first time has count 0, so its first subject gets the start value
            // itself.
            const auto value = numberAfter(c.start, c.step, counts_[key]);
            // The name and the count stay as they are, so later subjects with the same key meet
            // the same overflow and get the issue too.
            if (!value) return results[i].issues.push_back({r.id(), OperationIssue::counterOverflow()});
            const FileName before = results[i].newName;
            operate(r, i, Op::insert(c.text(*value), c.position));
            // A number is used up only when the insertion changed the name. With start 1 and step
            // 1, if the first subject takes 1 and the second stays unchanged, the third gets 2.
            if (!sameName(results[i].newName, before)) ++counts_[key];
        } else if (const auto* format = std::get_if<RuleAction::Format>(&action)) {
            formatName(r, i, format->format);
        }
    }

    // Puts the counter's text into the template, renders the result and makes it the whole new
    // base. It needs numbering_ to be set, which rule() does for format rules before it visits any
    // subject.
    void formatName(const Rule& r, std::size_t i, const NameFormat& f) {
        std::string text;
        std::string key;
        const bool numbered = numbering_->usesCounter();
        if (numbered) {
            key = f.counter.resetKey(*subjects_[i], days_[i]);
            std::int64_t start = f.counter.start;
            if (f.counter.continues) {
                // The start is looked up once per reset key, with the first subject that has the
                // key, and an absent result is cached too. Later subjects of that key count on
                // from it even if their own rendered prefix differs.
                auto found = firstNumbers_.find(key);
                if (found == firstNumbers_.end()) found = firstNumbers_.emplace(key, continuationStart(i, f)).first;
                // Without a continuing number the counter begins at its configured start.
                start = found->second.value_or(f.counter.start);
            }
            const auto value = numberAfter(start, f.counter.step, counts_[key]);
            if (!value) return results[i].issues.push_back({r.id(), OperationIssue::counterOverflow()});
            text = numbering_->text(*value);
        } else {
            text = numbering_->text(std::nullopt);
        }
        std::vector<OperationIssue> found;
        const std::string rendered = RenameEngine::render(text, found, variables(i), fallback_);
        issues(r, i, found);
        // The base is replaced entirely, while the extension is kept apart from its normalisation.
        record(r, i, {FileName{unicode::nfc(rendered), unicode::nfc(results[i].newName.ext)}, std::nullopt});
        // Unlike the inserted counter in perform, this one advances even when the rendered name
        // equals the old one.
        if (numbered) ++counts_[key];
    }

    // The number after the highest one the names in the subject's folder already carry.
    std::optional<std::int64_t> continuationStart(std::size_t i, const NameFormat& f) const {
        // These issues are discarded because formatName renders the same format again and records
        // them there.
        std::vector<OperationIssue> dropped;
        // A private-use character takes the counter's place, so its position in the rendered text
        // shows what comes before and after the number.
        const std::string marked =
            RenameEngine::render(numbering_->withCounterText("\uE000"), dropped, variables(i), fallback_);
        const auto marker = marked.find("\uE000");
        // Without the marker there is no prefix or suffix to look for, so nothing can be
        // continued.
        if (marker == std::string::npos) return std::nullopt;
        const std::string prefix = folded(std::string_view(marked).substr(0, marker));
        const std::string suffix = folded(std::string_view(marked).substr(marker + std::string_view("\uE000").size()));
        const auto names = existingNames_.find(subjects_[i]->folder());
        if (names == existingNames_.end()) return std::nullopt;
        std::optional<std::int64_t> highest;
        // With "trip_0007.jpg", "trip_0041.jpg" and "trip_0052-old.jpg", prefix "trip_" and an
        // empty suffix, the last name is passed over and the highest is 41.
        for (const auto& name : names->second)
            if (const auto n = counterNumber(name, prefix, suffix); n && (!highest || *n > *highest)) highest = n;
        if (!highest) return std::nullopt;
        // From 41, step 1 gives 42 and step 5 gives 46. If the sum overflows the result is absent,
        // and formatName uses the configured start.
        return numberAfter(*highest, f.counter.step, 1);
    }

    std::span<const RenameSubject* const> subjects_;
    const TimeZone& calendar_;
    std::string_view fallback_;
    const RuleStack::ExistingNames& existingNames_;
    bool extensionsOnly_;  // only the rules that change nothing but the extension run
    std::vector<OperationContext> contexts_;
    // One entry per subject for the current rule, all empty unless it is a name format.
    std::vector<std::optional<ShootingDay>> days_;
    std::optional<NameFormat::Numbering> numbering_;        // of the current rule's name format
    std::unordered_map<std::string, std::int64_t> counts_;  // numbers handed out per reset key
    // First number per reset key; an absent value records that the folder was searched and gave
    // nothing to continue.
    std::unordered_map<std::string, std::optional<std::int64_t>> firstNumbers_;
};

}  // namespace

namespace {

// The run of the whole stack; with `stepIndex` also the steps of that subject.
std::pair<std::vector<RuleOutcome>, std::vector<RuleStep>> runStack(const RuleStack& stack,
                                                                    std::span<const RenameSubject* const> subjects,
                                                                    const TimeZone& calendar, std::string_view fallback,
                                                                    const RuleStack::ExistingNames& existingNames,
                                                                    std::optional<std::size_t> stepIndex,
                                                                    bool extensionsOnly = false) {
    const std::size_t step = stepIndex.value_or(subjects.size());  // past the end: no steps
    Run run(stack, subjects, calendar, fallback, existingNames, extensionsOnly);
    std::vector<RuleStep> steps;
    for (const auto& rule : stack.rules) {
        if (step >= subjects.size()) {
            run.rule(rule);
            continue;
        }
        // This has to be a copy, because running the rule overwrites the name in place.
        const FileName before = run.results[step].newName;
        run.rule(rule);
        const FileName& after = run.results[step].newName;
        // A step is added for each rule, also for a disabled one or one whose conditions fail; its
        // changed flag is then false.
        steps.push_back({rule.id(), after, !sameName(after, before)});
    }
    return {std::move(run.results), std::move(steps)};
}

}  // namespace

RuleStack::Applied RuleStack::apply(std::span<const RenameSubject> subjects, const TimeZone& calendar,
                                    std::string_view fallback, const ExistingNames& existingNames,
                                    std::optional<std::size_t> stepIndex) const {
    // The temporary address list lives until the end of this statement, and the Run that keeps a
    // span over it is gone once runStack returns.
    auto [ran, steps] = runStack(*this, addressesOf(subjects), calendar, fallback, existingNames, stepIndex);
    Applied applied{{}, std::move(steps)};
    applied.results.reserve(ran.size());
    // Outcomes are in subject order, so the index alone pairs each with its subject.
    for (std::size_t i = 0; i < ran.size(); ++i) applied.results.emplace_back(subjects[i], std::move(ran[i]));
    return applied;
}

std::vector<RuleOutcome> RuleStack::outcomes(std::span<const RenameSubject> subjects, const TimeZone& calendar,
                                             std::string_view fallback, const ExistingNames& existingNames) const {
    return outcomes(addressesOf(subjects), calendar, fallback, existingNames);
}

std::vector<RuleOutcome> RuleStack::outcomes(std::span<const RenameSubject* const> subjects, const TimeZone& calendar,
                                             std::string_view fallback, const ExistingNames& existingNames) const {
    return runStack(*this, subjects, calendar, fallback, existingNames, std::nullopt).first;
}

std::vector<RuleOutcome> RuleStack::extensionOutcomes(std::span<const RenameSubject* const> subjects,
                                                      const TimeZone& calendar, std::string_view fallback) const {
    // When the extensions do not stand alone the flag is false and the full stack runs, so the
    // shortcut saves work without altering the extensions.
    return runStack(*this, subjects, calendar, fallback, {}, std::nullopt, extensionsStandAlone(*this, subjects)).first;
}

std::vector<RuleResult> RuleStack::results(std::span<const RenameSubject> subjects, const TimeZone& calendar,
                                           std::string_view fallback, const ExistingNames& existingNames) const {
    return apply(subjects, calendar, fallback, existingNames, std::nullopt).results;
}

std::vector<RuleStep> RuleStack::steps(std::size_t stepIndex, std::span<const RenameSubject> subjects,
                                       const TimeZone& calendar, std::string_view fallback,
                                       const ExistingNames& existingNames) const {
    return steps(stepIndex, addressesOf(subjects), calendar, fallback, existingNames);
}

std::vector<RuleStep> RuleStack::steps(std::size_t stepIndex, std::span<const RenameSubject* const> subjects,
                                       const TimeZone& calendar, std::string_view fallback,
                                       const ExistingNames& existingNames) const {
    // Checked first because runStack would otherwise run the whole batch just to return no steps.
    if (stepIndex >= subjects.size()) return {};
    return runStack(*this, subjects, calendar, fallback, existingNames, stepIndex).second;
}

}  // namespace varnelt

std::size_t std::hash<varnelt::RuleStep>::operator()(const varnelt::RuleStep& step) const noexcept {
    std::size_t h = std::hash<std::string>{}(step.ruleID);
    h = varnelt::hashCombine(h, std::hash<varnelt::FileName>{}(step.name));
    return varnelt::hashCombine(h, step.changed ? 1 : 0);
}
