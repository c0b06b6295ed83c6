/*
 * Runs an operation on a name whose protected tokens must survive it. The base is split into
 * tokens, protected ones are swapped for single private-use characters, Rewrite translates the
 * operation's positions and anchors to that masked name, plainOutcome runs on it, and the texts
 * are put back. The name comes back as received when the operation cannot be translated, a
 * placeholder is lost or repeated, or the restored base is not composed. Otherwise a comparison
 * with the unprotected outcome decides whether protectedBlock is reported.
 */
#include "rename/protected_blocks.hpp"

#include <algorithm>
#include <type_traits>

#include "platform/unicode.hpp"
#include "rename/blocked_name.hpp"
#include "rename/characters.hpp"
#include "rename/operation_effects.hpp"
#include "rename/text_locating.hpp"

namespace varnelt::RenameEngine {

namespace {

using Op = RenameOperation;
using Mask = RenameOperation::Mask;

// Rewrites an operation to address the placeholders of the masked name; absent when it would
// reach into a protected block.
class Rewrite {
public:
    // Keeps a reference to the masks, which must outlive this object. The length is that of the
    // unmasked base in graphemes, the unit of the mask bounds too.
    Rewrite(const std::vector<Mask>& masks, std::int64_t length) : masks_(masks), length_(length) {}

    // Works on a copy, so the caller's operation stays as it was whether or not the rewrite
    // succeeds.
    std::optional<Op> operator()(const Op& operation) const {
        Op out = operation;
        bool ok = true;
        std::visit([&](auto& o) { ok = rewrite(o); }, out.payload);
        if (!ok) return std::nullopt;
        return out;
    }

private:
    // The offset in the masked name of a character offset in the name; absent inside a block.
    std::optional<std::int64_t> mapped(std::int64_t offset) const {
        // Each block before the offset shrinks to one character. With a block at 4 to 8, offset 10
        // becomes 10 - 3 = 7, offset 8 becomes 5, offset 4 stays 4, and offset 6 is absent.
        // Offsets outside the name are first clamped to its ends.
        const std::int64_t o = std::clamp<std::int64_t>(offset, 0, length_);
        std::int64_t shift = 0;
        for (const auto& m : masks_) {
            if (m.start < o && o < m.end) return std::nullopt;
            if (m.end <= o) shift += (m.end - m.start) - 1;
        }
        return o - shift;
    }

    // Only an anchor equal to a block's whole text is pointed at its placeholder. An anchor that
    // is just part of a block stays as it is and cannot match there, since the block's text is
    // gone from the masked name.
    void redirect(Anchor& anchor) const {
        for (const auto& m : masks_) {
            const bool same = anchor.caseSensitive
                                  ? RenameText::same(anchor.text, m.text)
                                  : unicode::fold(anchor.text, true, false) == unicode::fold(m.text, true, false);
            if (same) {
                anchor.text = m.placeholder;
                return;
            }
        }
    }

    // A reference by index is left alone, because masking replaces tokens one for one and does not
    // renumber them.
    void redirect(BlockRef& ref) const {
        auto* text = std::get_if<BlockRef::Text>(&ref.payload);
        if (!text) return;
        for (const auto& m : masks_) {
            if (RenameText::same(text->text, m.text)) {
                text->text = m.placeholder;
                return;
            }
        }
    }

    // Insertion at the start or the end needs no translation and falls through to true. An index
    // strictly inside a block is the one case that refuses; at either edge of the block it is
    // allowed.
    bool rewrite(Op::Insert& o) const {
        auto& at = o.at.payload;
        if (auto* index = std::get_if<InsertPosition::Index>(&at)) {
            const auto to = mapped(index->n);
            if (!to) return false;
            index->n = *to;
        } else if (auto* before = std::get_if<InsertPosition::Before>(&at)) {
            redirect(before->anchor);
        } else if (auto* after = std::get_if<InsertPosition::After>(&at)) {
            redirect(after->anchor);
        } else if (auto* beforeBlock = std::get_if<InsertPosition::BeforeBlock>(&at)) {
            redirect(beforeBlock->block);
        } else if (auto* afterBlock = std::get_if<InsertPosition::AfterBlock>(&at)) {
            redirect(afterBlock->block);
        }
        return true;
    }
    bool rewrite(Op::DeleteBlock& o) const {
        redirect(o.block);
        return true;
    }
    bool rewrite(Op::ReplaceBlock& o) const {
        redirect(o.block);
        return true;
    }
    bool rewrite(Op::MoveBlock& o) const {
        redirect(o.block);
        return true;
    }
    bool rewrite(Op::DeleteText& o) const {
        redirect(o.anchor);
        return true;
    }
    bool rewrite(Op::DeleteBefore& o) const {
        redirect(o.anchor);
        return true;
    }
    bool rewrite(Op::DeleteAfter& o) const {
        redirect(o.anchor);
        return true;
    }
    bool rewrite(Op::Replace& o) const {
        redirect(o.anchor);
        return true;
    }
    bool rewrite(Op::ReplaceBefore& o) const {
        redirect(o.anchor);
        return true;
    }
    bool rewrite(Op::ReplaceAfter& o) const {
        redirect(o.anchor);
        return true;
    }
    bool rewrite(Op::DeleteBetween& o) const {
        redirect(o.first);
        redirect(o.second);
        return true;
    }
    bool rewrite(Op::DeleteCharacters& o) const {
        const std::int64_t s = std::clamp<std::int64_t>(o.from, 0, length_);
        std::int64_t sum = 0;
        // The end is measured from the unclamped start: from -2 with count 5 ends at 3, so
        // characters 0 to 2 go. A sum too large for 64 bits counts as the end of the name, and a
        // negative count as zero.
        const std::int64_t past =
            __builtin_add_overflow(o.from, std::max<std::int64_t>(o.count, 0), &sum) ? length_ : sum;
        const std::int64_t e = std::min(length_, std::max(s, past));
        // Half-open ranges: deleting 2 to 5 beside a block at 5 to 8 passes, 2 to 6 does not. A
        // start strictly inside a block is refused here even when the count is zero, so mapped(s)
        // below has a value. With no block in the range, the count needs no translation.
        for (const auto& m : masks_)
            if (m.start < e && s < m.end) return false;
        o.from = *mapped(s);
        o.count = e - s;
        return true;
    }
    bool rewrite(Op::Truncate& o) const {
        const std::int64_t keep = std::max<std::int64_t>(o.maxCharacters, 0);
        // A block must end at or before the cut. With a block at 4 to 8, a limit of 8 becomes 5
        // while 7 is refused, and so is a limit of 3, which would drop the block whole.
        for (const auto& m : masks_)
            if (m.end > keep) return false;
        o.maxCharacters = *mapped(o.maxCharacters);
        return true;
    }
    // Overload resolution prefers the non-template versions above, so this takes only the
    // operations without one.
    template <class T>
    bool rewrite(T&) const {
        return true;  // the operation acts on the whole name alike
    }

    const std::vector<Mask>& masks_;
    std::int64_t length_;
};

// Occurrences of `needle` in `text`.
std::size_t occurrences(std::string_view text, std::string_view needle) {
    // The needle must not be empty, or the search would never advance; a placeholder is three
    // bytes long.
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace

OperationOutcome protectedOutcome(const RenameOperation& operation, const FileName& name,
                                  const OperationContext& context, OperationOutcome plain) {
    const auto refused = [&]() -> OperationOutcome { return {name, OperationIssue::protectedBlock()}; };
    // Declared out here because base may point into it until the end of the function.
    std::string composedBase;
    std::string_view base = name.base;
    if (!unicode::isNFC(base)) base = composedBase = unicode::nfc(base);
    auto tokens = BlockedName::split(base, context.separators).tokens;

    std::vector<bool> protectedTokens(tokens.size());
    bool any = false;
    // References that match no token are skipped, and two that match the same token mark it once.
    for (const auto& ref : context.protectedBlocks)
        if (const auto k = TextLocating::blockIndex(ref, tokens)) {
            protectedTokens[*k] = true;
            any = true;
        }
    if (!any) return plain;

    std::vector<Mask> masks;
    std::int64_t position = 0;
    std::string maskedBase;
    maskedBase.reserve(base.size());
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const auto length = static_cast<std::int64_t>(unicode::graphemeCount(tokens[k].text));
        if (protectedTokens[k]) {
            std::string placeholder;
            // Mask k gets U+E000 + k, which the restoring loop relies on to find its text. Masks
            // are added in token order, so their ranges ascend without overlap.
            unicode::appendUTF8(placeholder, static_cast<char32_t>(0xE000 + masks.size()));
            maskedBase += placeholder;
            masks.push_back({std::move(placeholder), std::move(tokens[k].text), position, position + length});
        } else {
            maskedBase += tokens[k].text;
        }
        position += length;
    }
    // Joining tokens around placeholders can leave text that is not composed, so it is normalized
    // again if needed.
    const FileName masked{unicode::isNFC(maskedBase) ? std::move(maskedBase) : unicode::nfc(maskedBase),
                          unicode::nfc(name.ext)};

    const auto rewritten = Rewrite(masks, position)(operation);
    if (!rewritten) return refused();
    OperationOutcome run = plainOutcome(*rewritten, masked, context);

    // Each placeholder exactly once, or a block was deleted, split or repeated.
    for (const auto& m : masks)
        if (occurrences(run.name.base, m.placeholder) != 1) return refused();
    std::string restored;
    restored.reserve(run.name.base.size() + base.size());
    for (std::size_t at = 0; at < run.name.base.size();) {
        const std::size_t from = at;
        // ASCII bytes cannot belong to a placeholder and are copied without decoding.
        if (static_cast<unsigned char>(run.name.base[at]) < 0x80) {
            restored += run.name.base[at++];
            continue;
        }
        const char32_t c = unicode::decodeOne(run.name.base, at);
        if (c >= 0xE000 && c < 0xE000 + masks.size()) restored += masks[c - 0xE000].text;
        else restored.append(run.name.base, from, at - from);
    }
    // A block that begins with a combining mark would merge with what now stands before it when
    // the name is composed: that changes the block's first character.
    if (!unicode::isNFC(restored)) return refused();
    FileName result{std::move(restored), unicode::nfc(run.name.ext)};
    // An issue raised by the operation itself takes precedence over protectedBlock.
    if (run.issue) return {std::move(result), run.issue};
    // Equal to the unprotected outcome means the protection changed nothing, so there is nothing
    // to report.
    if (result.base == plain.name.base && result.ext == plain.name.ext) return {std::move(result), std::nullopt};
    return {std::move(result), OperationIssue::protectedBlock()};
}

}  // namespace varnelt::RenameEngine
