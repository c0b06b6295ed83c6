#pragma once
// A read-only view of a file's bytes whose readers check every bound: a read that would leave
// the data gives nullopt, never a failure. Offsets are absolute and start at 0.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt {

// A half-open byte range [start, end) of absolute offsets.
struct ByteRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t length() const { return end - start; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class Bytes {
public:
    Bytes() = default;
    // Takes the buffer over; moving a vector in costs no copy.
    explicit Bytes(std::vector<std::uint8_t> data);
    // A slice of a larger buffer is copied, so that offset 0 is its first byte.
    explicit Bytes(std::span<const std::uint8_t> slice);
    // No copy: the caller keeps the bytes alive and unchanged while this view or any copy of it
    // is in use (walkers over a caller's buffer use this).
    static Bytes borrowing(std::span<const std::uint8_t> data);
    // No copy: owner keeps the memory behind data alive (a mapped file head, for instance).
    static Bytes sharing(std::shared_ptr<const void> owner, std::span<const std::uint8_t> data);

    std::span<const std::uint8_t> data() const { return {ptr_, size_}; }
    operator std::span<const std::uint8_t>() const { return data(); }  // NOLINT: views pass freely
    std::int64_t count() const { return static_cast<std::int64_t>(size_); }
    bool empty() const { return size_ == 0; }
    std::vector<std::uint8_t> toVector() const { return {ptr_, ptr_ + size_}; }

    // True when [offset, offset + count) lies wholly inside the data; never overflows.
    bool contains(std::int64_t offset, std::int64_t count) const;

    std::optional<std::uint8_t> byte(std::int64_t offset) const;
    std::optional<std::uint16_t> uint16(std::int64_t offset, bool big) const;
    std::optional<std::uint32_t> uint32(std::int64_t offset, bool big) const;
    std::optional<std::uint64_t> uint64BigEndian(std::int64_t offset) const;
    std::optional<std::vector<std::uint8_t>> bytes(std::int64_t offset, std::int64_t count) const;
    // A view of the range instead of a copy; valid as long as this data is.
    std::optional<std::span<const std::uint8_t>> view(std::int64_t offset, std::int64_t count) const;
    // "II" gives false (little-endian), "MM" true (big-endian).
    std::optional<bool> byteOrder(std::int64_t offset) const;
    // True when the bytes at offset equal pattern (false when they leave the data).
    bool matches(std::int64_t offset, std::span<const std::uint8_t> pattern) const;
    bool matches(std::int64_t offset, std::string_view pattern) const;
    // Every offset at or after start where pattern occurs, overlapping ones included.
    std::vector<std::int64_t> offsets(std::span<const std::uint8_t> pattern, std::int64_t start) const;
    std::vector<std::int64_t> offsets(std::string_view pattern, std::int64_t start) const;
    // The first offset at or after start where pattern occurs, before limit (default: the end).
    std::optional<std::int64_t> find(std::span<const std::uint8_t> pattern, std::int64_t start,
                                     std::optional<std::int64_t> limit = std::nullopt) const;

    // Equal content.
    friend bool operator==(const Bytes& a, const Bytes& b);

private:
    std::shared_ptr<const void> owner_;
    const std::uint8_t* ptr_ = nullptr;
    std::size_t size_ = 0;
};

inline std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// UTF-8 decoding in which invalid sequences become U+FFFD instead of failing.
std::string decodeUTF8Lossy(std::span<const std::uint8_t> bytes);

}  // namespace varnelt
