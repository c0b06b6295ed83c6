/*
 * Implements bounds-checked reading over memory that is either owned, shared or merely borrowed.
 * The readers test their range with contains before touching the pointer, and the searches clamp
 * theirs, so offsets taken from a damaged file can be passed in unchecked. Copies of a view share
 * the same memory and, where there is one, the same owner.
 */
#include "photo_file/bytes.hpp"

#include <cstring>

#include "platform/byte_span.hpp"
#include "platform/unicode.hpp"

namespace varnelt {

Bytes::Bytes(std::vector<std::uint8_t> data) {
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
    // The pointer and size are taken before the owner is moved away. The vector is const from here
    // on, so its buffer never moves while a copy of this view holds it.
    ptr_ = owned->data();
    size_ = owned->size();
    owner_ = std::move(owned);
}

Bytes::Bytes(std::span<const std::uint8_t> slice) : Bytes(std::vector<std::uint8_t>(slice.begin(), slice.end())) {}

// The owner stays empty, so nothing here extends the life of the memory.
Bytes Bytes::borrowing(std::span<const std::uint8_t> data) {
    Bytes b;
    b.ptr_ = data.data();
    b.size_ = data.size();
    return b;
}

Bytes Bytes::sharing(std::shared_ptr<const void> owner, std::span<const std::uint8_t> data) {
    Bytes b = borrowing(data);
    b.owner_ = std::move(owner);
    return b;
}

bool Bytes::contains(std::int64_t offset, std::int64_t count) const {
    if (offset < 0 || count < 0) return false;
    auto size = static_cast<std::uint64_t>(size_);
    auto o = static_cast<std::uint64_t>(offset);
    // Subtracting after the first test avoids the sum offset + count, which could overflow. With
    // 10 bytes, offset 8 allows a count of 2 but not 3; offset 10 allows only 0.
    return o <= size && static_cast<std::uint64_t>(count) <= size - o;
}

std::optional<std::uint8_t> Bytes::byte(std::int64_t offset) const {
    if (!contains(offset, 1)) return std::nullopt;
    return ptr_[offset];
}

std::optional<std::uint16_t> Bytes::uint16(std::int64_t offset, bool big) const {
    if (!contains(offset, 2)) return std::nullopt;
    const std::uint8_t* p = ptr_ + offset;
    return big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

std::optional<std::uint32_t> Bytes::uint32(std::int64_t offset, bool big) const {
    if (!contains(offset, 4)) return std::nullopt;
    const std::uint8_t* p = ptr_ + offset;
    std::uint32_t v = 0;
    // Starts from the most significant byte in either order: the bytes 01 02 03 04 give 0x01020304
    // when big, and 0x04030201 otherwise.
    for (int i = 0; i < 4; ++i) v = v << 8 | p[big ? i : 3 - i];
    return v;
}

std::optional<std::uint64_t> Bytes::uint64BigEndian(std::int64_t offset) const {
    if (!contains(offset, 8)) return std::nullopt;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | ptr_[offset + i];
    return v;
}

// A count of 0 inside the data gives an empty vector, which differs from nullopt for a range that
// leaves it.
std::optional<std::vector<std::uint8_t>> Bytes::bytes(std::int64_t offset, std::int64_t count) const {
    if (!contains(offset, count)) return std::nullopt;
    return std::vector<std::uint8_t>(ptr_ + offset, ptr_ + offset + count);
}

std::optional<std::span<const std::uint8_t>> Bytes::view(std::int64_t offset, std::int64_t count) const {
    if (!contains(offset, count)) return std::nullopt;
    return std::span<const std::uint8_t>(ptr_ + offset, static_cast<std::size_t>(count));
}

// Nullopt covers both missing bytes and any other pair, including a mixed "IM".
std::optional<bool> Bytes::byteOrder(std::int64_t offset) const {
    if (!contains(offset, 2)) return std::nullopt;
    std::uint8_t a = ptr_[offset], b = ptr_[offset + 1];
    if (a == 'I' && b == 'I') return false;
    if (a == 'M' && b == 'M') return true;
    return std::nullopt;
}

bool Bytes::matches(std::int64_t offset, std::span<const std::uint8_t> pattern) const {
    auto count = static_cast<std::int64_t>(pattern.size());
    if (!contains(offset, count)) return false;
    // An empty pattern matches at any offset up to and including the end, without handing memcmp a
    // possibly null pointer.
    return pattern.empty() || std::memcmp(ptr_ + offset, pattern.data(), pattern.size()) == 0;
}

bool Bytes::matches(std::int64_t offset, std::string_view pattern) const { return matches(offset, bytesOf(pattern)); }

// A hit must end by the limit, not just start before it: with start 4 and limit 8, a 4-byte
// pattern can match only at 4. A limit past the data is ignored, and an empty pattern is never
// found.
std::optional<std::int64_t> Bytes::find(std::span<const std::uint8_t> pattern, std::int64_t start,
                                        std::optional<std::int64_t> limit) const {
    auto end = static_cast<std::int64_t>(size_);
    if (limit && *limit < end) end = *limit;
    if (pattern.empty() || start < 0 || start >= end) return std::nullopt;
    auto n = static_cast<std::int64_t>(pattern.size());
    if (end - start < n) return std::nullopt;
    const void* hit = ::memmem(ptr_ + start, static_cast<std::size_t>(end - start), pattern.data(), pattern.size());
    if (!hit) return std::nullopt;
    // The distance is measured from the start of the data, not from the search start, so the
    // result is again an absolute offset.
    return static_cast<const std::uint8_t*>(hit) - ptr_;
}

std::vector<std::int64_t> Bytes::offsets(std::span<const std::uint8_t> pattern, std::int64_t start) const {
    std::vector<std::int64_t> found;
    // A negative start is raised to 0 here, whereas find would reject it. Searching "aaaa" for
    // "aa" gives 0, 1 and 2.
    if (start < 0) start = 0;
    while (auto at = find(pattern, start)) {
        found.push_back(*at);
        start = *at + 1;  // overlapping occurrences count too
    }
    return found;
}

std::vector<std::int64_t> Bytes::offsets(std::string_view pattern, std::int64_t start) const {
    return offsets(bytesOf(pattern), start);
}

bool operator==(const Bytes& a, const Bytes& b) {
    // Size 0 is settled first, since an empty view may have a null pointer. Two views of the same
    // memory need no comparison of bytes.
    return a.size_ == b.size_ && (a.size_ == 0 || a.ptr_ == b.ptr_ || std::memcmp(a.ptr_, b.ptr_, a.size_) == 0);
}

std::string decodeUTF8Lossy(std::span<const std::uint8_t> bytes) {
    std::string_view text = asText(bytes);
    // Valid text is returned as it is; only broken text takes the detour through UTF-32, where the
    // replacement happens.
    if (unicode::isValidUTF8(text)) return std::string(text);
    return unicode::toUTF8(unicode::toUTF32(text));
}

}  // namespace varnelt
