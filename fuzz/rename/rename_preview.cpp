// Fuzzed names, folders, listings and options through the whole preview: one item per subject in
// the given order, twin members follow their primary's base, no two error-free items share a slot
// or take a listed name, canApply only without errors, and steps agree with the planned names.
// Input: one options byte, then lines: an anchor text, its replacement, and then one line per
// subject or listed name (first byte: listing when a multiple of 4, else a subject; the folder
// and a clock mark from its other bits).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rename/fuzz_input.hpp"
#include "rename/rename_preview.hpp"

using namespace varnelt;

using fuzz::nextPart;
using fuzz::require;

namespace {

using Op = RenameOperation;

constexpr const char* kFolders[] = {"/a", "/a/", "/b"};

Rule rule(int n, RuleAction action, std::vector<RuleCondition> conditions = {}) {
    return Rule("00000000-0000-4000-8000-00000000000" + std::to_string(n), std::move(action), std::move(conditions),
                true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const std::uint8_t options = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string anchor(nextPart(rest, '\n')), replacement(nextPart(rest, '\n'));

    std::vector<RenameSubject> subjects;
    RenamePreview::ExistingNames listed;
    // The third folder is listed only when the options say so.
    listed["/a"];
    listed["/a/"];
    if (options & 0x80) listed["/b"];
    while (!rest.empty() && subjects.size() < 48) {
        const std::string_view line = nextPart(rest, '\n');
        if (line.empty()) continue;
        const auto head = static_cast<std::uint8_t>(line[0]);
        const std::string folder = kFolders[(head >> 2) % 3];
        const std::string name(line.substr(1));
        if (head % 4 == 0) {
            if (listed.contains(folder)) listed[folder].push_back(name);
            continue;
        }
        Metadata metadata;
        if (head & 0x10) metadata.emplace(MetadataKey::clockMark, MetadataValue::integer(60));
        subjects.emplace_back(FileName::parse(name), folder, std::nullopt, std::nullopt, std::nullopt, metadata);
    }

    RuleStack stack;
    stack.rules.push_back(
        rule(1, RuleAction::operation(Op::replace(Anchor{anchor, false, Occurrence::all}, replacement))));
    if (options & 0x20)
        stack.rules.push_back(rule(2, RuleAction::format(NameFormat{"Trip", {}, LongNight::off(), false})));
    if (options & 0x40)
        stack.rules.push_back(
            rule(3, RuleAction::operation(Op::setExtension("DNG")), {RuleCondition::kind({FileKind::raw})}));
    TwinOptions twins{(options & 1) != 0, {}};
    if (options & 0x10) twins.extensions = TwinOptions::catalogueExtensions();
    else twins.extensions = {"cr2", "jpg", "xmp", "xml", "mp4"};
    const auto policy = (options & 2) ? DuplicatePolicy::addSuffix : DuplicatePolicy::markError;
    const BatchOrder order = static_cast<BatchOrder::Value>((options >> 2) % 3);

    const auto preview = RenamePreview::build(subjects, stack, listed, twins, order, TimeZone::utc(), "?", policy);
    require(preview.items.size() == subjects.size());
    std::unordered_set<RenamePreview::Slot> slots;
    bool errors = false;
    // A twin group with a name that is not text keeps every name, so its members follow no base.
    const auto notText = [&](const PlannedRename& item) {
        return std::any_of(item.errors.begin(), item.errors.end(),
                           [](const NameError& e) { return e.kind == NameError::Case::notText; });
    };
    bool anyNotText = false;
    for (const auto& item : preview.items) anyNotText = anyNotText || notText(item);
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        const PlannedRename& item = preview.items[i];
        require(item.subject() == subjects[i]);
        errors = errors || !item.errors.empty();
        if (item.primaryIndex && !anyNotText) {
            const PlannedRename& primary = preview.items[*item.primaryIndex];
            require(!primary.primaryIndex);
            const std::string base =
                FileName::composed(
                    primary.newName.base + TwinGroup::remainder(subjects[i].name(), primary.subject().name().base), "")
                    .base;
            require(item.newName.base == base);
        }
        if (!item.errors.empty()) continue;
        const std::string& folder = subjects[i].folder();
        require(slots.insert({folder, NameKey::of(item.newName.fullName())}).second);
        if (!item.isChanged() || !listed.contains(folder)) continue;
        for (const auto& name : listed[folder]) {
            const NameKey key = NameKey::of(name);
            bool own = false;
            for (const auto& s : subjects)
                own = own || (s.folder() == folder && NameKey::of(s.name().fullName()) == key);
            require(own || key != NameKey::of(item.newName.fullName()));
        }
    }
    require(preview.hasErrors() == errors);
    require(preview.canApply() == (!errors && preview.changedCount() > 0));

    if (!subjects.empty() && policy == DuplicatePolicy::markError && !anyNotText) {
        const std::size_t index = size % subjects.size();
        const auto steps = RenamePreview::steps(index, subjects, stack, listed, twins, order, TimeZone::utc(), "?");
        require(steps.size() == stack.rules.size() && steps.back().name == preview.items[index].newName);
    }
    return 0;
}
