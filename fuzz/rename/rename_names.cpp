// Arbitrary bytes as names, anchors and separators: a split joins back to the same bytes, found
// ranges lie inside the name, and no effect fails or leaves a name outside Normalization Form C.
// Input: name, anchor text and separators separated by NUL bytes (separators split at "|").
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode.hpp"
#include "rename/fuzz_input.hpp"
#include "rename/blocked_name.hpp"
#include "rename/like_characters.hpp"
#include "rename/rename_engine.hpp"
#include "rename/text_locating.hpp"
#include "rename/user_patterns.hpp"

using namespace varnelt;

using fuzz::nextPart;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string name(nextPart(rest, '\0')), text(nextPart(rest, '\0'));
    std::vector<std::string> separators;
    while (!rest.empty()) separators.emplace_back(nextPart(rest, '|'));

    // Splits keep every byte, even of malformed text.
    const auto blocked = BlockedName::split(name, separators);
    require(blocked.text() == name);
    for (std::size_t i = 0; i < blocked.tokens.size(); ++i) {
        require(!blocked.tokens[i].text.empty());
        if (i > 0) require(blocked.tokens[i].kind != blocked.tokens[i - 1].kind);
    }
    // A name that is not text keeps its bytes, and no operation touches it.
    const bool isText = unicode::isValidUTF8(name);
    const auto parsed = FileName::parse(name);
    require(parsed.fullName() == (isText ? unicode::nfc(name) : name));

    const std::string base = unicode::nfc(name);
    const std::size_t count = unicode::graphemeCount(base);
    for (bool caseSensitive : {true, false}) {
        std::size_t end = 0;
        for (const auto& r : TextLocating::allRanges(text, caseSensitive, base)) {
            require(r.start < r.end && r.end <= count && r.start >= end);
            end = r.end;
        }
    }
    (void)LikeCharacters::searchPattern(text);
    (void)EdgeSpace::of(text);

    const Anchor anchor{text, (size & 1) != 0, static_cast<Occurrence>(size % 3)};
    const Anchor other{std::string(name.substr(0, name.size() / 2)), false, Occurrence::last};
    using Op = RenameOperation;
    const std::vector<Op> operations = {
        Op::insert(text, InsertPosition::before(anchor)),
        Op::insert(text, InsertPosition::afterBlock(BlockRef::index(-1))),
        Op::insert(text, InsertPosition::index(static_cast<std::int64_t>(size) - 7)),
        Op::deleteBlock(BlockRef::text(text)),
        Op::deleteText(anchor),
        Op::deleteCharacters(static_cast<std::int64_t>(size % 5) - 1, INT64_MAX),
        Op::deleteBetween(anchor, other, (size & 2) != 0),
        Op::deleteBefore(anchor, true),
        Op::deleteAfter(anchor, false),
        Op::replace(anchor, text),
        Op::replaceBlock(BlockRef::index(1), text),
        Op::replaceBefore(other, text),
        Op::replaceAfter(anchor, text),
        Op::moveBlock(BlockRef::index(0), static_cast<std::int64_t>(size % 4)),
        Op::changeCase(CaseStyle::title),
        Op::changeCase(CaseStyle::upper),
        Op::collapseWhitespace(),
        Op::removeAccents(),
        Op::removeInvalidCharacters(text),
        Op::truncate(static_cast<std::int64_t>(size % 9)),
        Op::removeEmoji(),
        Op::setExtension(text),
        Op::changeExtensionCase(CaseStyle::title),
    };
    // One set of compiled patterns for the input, as a preview shares one for its files.
    const OperationContext context{separators, {}, std::make_shared<UserPatterns>()};
    for (const auto& operation : operations) {
        const auto outcome = RenameEngine::apply(operation, parsed, context);
        if (isText) require(unicode::isNFC(outcome.name.base) && unicode::isNFC(outcome.name.ext));
        else require(outcome.name.base == parsed.base && outcome.name.ext == parsed.ext);
        require(!outcome.issue);
    }
    return 0;
}
