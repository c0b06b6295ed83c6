// Protected blocks under arbitrary names, separators, references and operations: every
// protected block's text survives in the new name, or the name comes back exactly as received
// with protectedBlock. Input: name, text and separators separated by NUL bytes (separators split
// at "|"); the last byte picks the protected references.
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
#include "rename/rename_engine.hpp"
#include "rename/text_locating.hpp"
#include "rename/user_patterns.hpp"

using namespace varnelt;

using fuzz::nextPart;
using fuzz::require;

// Resolves the protected references to block texts first, then runs each operation from the same
// starting name, so no result feeds the next. An outcome passes if it reports the protected block
// and leaves the base untouched, or if its base is in Form C and contains the recorded texts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 2048) return 0;
    const std::uint8_t pick = data[size - 1];
    std::string_view rest(reinterpret_cast<const char*>(data), size - 1);
    const std::string base(nextPart(rest, '\0')), text(nextPart(rest, '\0'));
    std::vector<std::string> separators;
    while (!rest.empty()) separators.emplace_back(nextPart(rest, '|'));

    // The signed cast makes this index run from -3 to 3: pick 0x05 gives 1, while 0xFE is -2 and
    // stays -2, because % keeps the sign of its left side.
    std::vector<BlockRef> refs = {BlockRef::index(static_cast<std::int8_t>(pick) % 4)};
    if (pick & 0x10) refs.push_back(BlockRef::text(text));
    if (pick & 0x20) refs.push_back(BlockRef::index(-1));
    const FileName name{base, "jpg"};
    // Split from the Form C text because results are checked in that form; a decomposed é kept
    // from the raw bytes would not be found in them.
    const auto tokens = BlockedName::split(unicode::nfc(base), separators).tokens;
    std::vector<std::string> kept;
    // A reference that resolves to no block adds nothing, so no text is expected to survive for
    // it.
    for (const auto& ref : refs)
        if (const auto k = TextLocating::blockIndex(ref, tokens)) kept.push_back(unicode::nfc(tokens[*k].text));

    const Anchor anchor{text, (pick & 1) != 0, static_cast<Occurrence>(pick % 3)};
    // Runs from -2 to 10, so indexes and counts can be negative or past the end of a short name;
    // truncate, given n + 3, gets 1 to 13.
    const auto n = static_cast<std::int64_t>(size % 13) - 2;
    using Op = RenameOperation;
    const std::vector<Op> operations = {
        Op::insert(text, InsertPosition::index(n)),
        Op::insert(text, InsertPosition::before(anchor)),
        Op::insert(text, InsertPosition::afterBlock(BlockRef::text(text))),
        Op::deleteBlock(BlockRef::index(n)),
        Op::deleteText(anchor),
        Op::deleteCharacters(n, static_cast<std::int64_t>(pick % 7)),
        Op::deleteBetween(anchor, {text, false, Occurrence::last}, (pick & 2) != 0),
        Op::deleteBefore(anchor, (pick & 4) != 0),
        Op::deleteAfter(anchor, (pick & 8) != 0),
        Op::replace(anchor, "x" + text),
        Op::replaceRegex(text, "$0$0", Occurrence::all, true),
        Op::replaceBlock(BlockRef::index(n), text),
        Op::replaceBefore(anchor, text),
        Op::replaceAfter(anchor, text),
        Op::moveBlock(BlockRef::index(n), static_cast<std::int64_t>(pick % 5)),
        Op::changeCase(static_cast<CaseStyle>(pick % 3)),
        Op::collapseWhitespace(),
        Op::removeAccents(),
        Op::removeInvalidCharacters(text),
        Op::truncate(n + 3),
        Op::removeEmoji(),
    };
    const OperationContext context{separators, refs, std::make_shared<UserPatterns>()};
    for (const auto& operation : operations) {
        const auto outcome = RenameEngine::apply(operation, name, context);
        // A name that is not text is never edited: it comes back byte for byte.
        if (!unicode::isValidUTF8(base)) {
            require(outcome.name.base == name.base);
            continue;
        }
        // A refused name keeps its received bytes, which may not be in Form C, so it must skip the
        // next check. A refusal that still changed the base gets no such pass.
        if (outcome.issue == OperationIssue::protectedBlock() && outcome.name.base == name.base) continue;
        require(unicode::isNFC(outcome.name.base));
        for (const auto& block : kept) require(outcome.name.base.find(block) != std::string::npos);
    }
    return 0;
}
