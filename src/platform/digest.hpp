#pragma once
// Digests: SHA-256 and MD5 over OpenSSL EVP, FNV-1a in 32 and 64 bits.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace varnelt::digest {

using SHA256Digest = std::array<std::uint8_t, 32>;
using MD5Digest = std::array<std::uint8_t, 16>;

SHA256Digest sha256(std::span<const std::uint8_t> bytes);
SHA256Digest sha256(std::string_view text);
MD5Digest md5(std::span<const std::uint8_t> bytes);
MD5Digest md5(std::string_view text);

// Incremental SHA-256 for data that arrives in pieces.
class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;
    void update(std::span<const std::uint8_t> bytes);
    SHA256Digest finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes);
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);
std::uint64_t fnv1a64(std::string_view text);

// Lower-case hexadecimal unless upper is set.
std::string hex(std::span<const std::uint8_t> bytes, bool upper = false);
std::string hex64(std::uint64_t value, bool upper = false);  // 16 digits, leading zeros kept

}  // namespace varnelt::digest
