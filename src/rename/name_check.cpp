/*
 * Turns a full name into the list of errors that follow from its text alone, and gives name errors
 * their words, equality and hash. A name is scanned as Unicode scalars but measured in bytes; a
 * separate path folds a text into the key on which clashes are decided.
 */
#include "rename/name_check.hpp"

#include <array>

#include "platform/hash.hpp"
#include "platform/unicode.hpp"
#include "rename/characters.hpp"

namespace varnelt {

namespace {

// Indexed by the numeric value of Case, so the order must stay that of the enum: value 3 reads
// tooLong.
constexpr std::array<std::string_view, 7> kErrorNames = {
    "empty", "startsWithDot", "invalidCharacters", "tooLong", "duplicateInBatch", "existingFile", "notText"};

bool refusedCharacter(char32_t c) { return c == U'/' || c == U':' || unicode::isControl(c); }

}  // namespace

std::string_view toText(NameError::Case kind) { return kErrorNames[static_cast<std::size_t>(kind)]; }

bool NameError::operator==(const NameError& other) const {
    return kind == other.kind && bytes == other.bytes && RenameText::same(name, other.name);
}

std::vector<NameError> NameCheck::check(const FileName& name) {
    const std::string full = name.fullName();
    if (full.empty()) return {NameError::empty()};
    std::vector<NameError> errors;
    if (full.front() == '.') errors.push_back(NameError::startsWithDot());
    // An ASCII byte steps `at` by hand; otherwise decodeOne has to move it on, or the loop would
    // not end.
    for (std::size_t at = 0; at < full.size();) {
        const auto byte = static_cast<unsigned char>(full[at]);
        const char32_t c = byte < 0x80 ? char32_t{byte} : unicode::decodeOne(full, at);
        if (byte < 0x80) ++at;
        if (refusedCharacter(c)) {
            errors.push_back(NameError::invalidCharacters());
            break;
        }
    }
    // 255 bytes still pass; 128 two-byte letters make 256 and are reported.
    if (full.size() > maxBytes) errors.push_back(NameError::tooLong(static_cast<std::int64_t>(full.size())));
    return errors;
}

NameKey NameKey::of(std::string_view text) { return {unicode::fold(text, true, false)}; }

}  // namespace varnelt

std::size_t std::hash<varnelt::NameError>::operator()(const varnelt::NameError& error) const noexcept {
    std::size_t h = varnelt::hashCombine(static_cast<std::size_t>(error.kind), std::hash<std::int64_t>{}(error.bytes));
    return varnelt::hashCombine(h, varnelt::RenameText::hash(error.name));
}
