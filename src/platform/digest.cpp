/*
 * Computes SHA-256 and MD5 through OpenSSL and FNV-1a directly, and writes bytes or 64-bit values
 * as hexadecimal. Text overloads view their characters as bytes and call the byte versions, so
 * both forms agree. A SHA256 object takes pieces through update and ends with one finish, after
 * which either call throws logic_error; OpenSSL failures throw runtime_error.
 */
#include "platform/digest.hpp"

#include <stdexcept>

#include <openssl/evp.h>

#include "platform/byte_span.hpp"

namespace varnelt::digest {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> oneShot(const EVP_MD* md, const void* data, std::size_t size) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    // An empty span may carry a null pointer, so a valid one is passed instead. N must be the
    // digest length of md, since OpenSSL writes that many bytes into out.
    if (EVP_Digest(size ? data : "", size, out.data(), &length, md, nullptr) != 1 || length != N)
        throw std::runtime_error("digest failed");
    return out;
}

}  // namespace

SHA256Digest sha256(std::span<const std::uint8_t> bytes) {
    return oneShot<32>(EVP_sha256(), bytes.data(), bytes.size());
}
SHA256Digest sha256(std::string_view text) { return sha256(bytesOf(text)); }
MD5Digest md5(std::span<const std::uint8_t> bytes) { return oneShot<16>(EVP_md5(), bytes.data(), bytes.size()); }
MD5Digest md5(std::string_view text) { return md5(bytesOf(text)); }

struct SHA256::Impl {
    EVP_MD_CTX* context = nullptr;
    bool finished = false;
    // Freeing null is allowed, so this also works when the constructor throws because no context
    // could be made.
    ~Impl() { EVP_MD_CTX_free(context); }
};

SHA256::SHA256() : impl_(std::make_unique<Impl>()) {
    impl_->context = EVP_MD_CTX_new();
    if (!impl_->context || EVP_DigestInit_ex(impl_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("digest failed");
}

SHA256::~SHA256() = default;

void SHA256::update(std::span<const std::uint8_t> bytes) {
    if (impl_->finished) throw std::logic_error("digest already finished");
    if (!bytes.empty() && EVP_DigestUpdate(impl_->context, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("digest failed");
}

SHA256Digest SHA256::finish() {
    if (impl_->finished) throw std::logic_error("digest already finished");
    SHA256Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(impl_->context, out.data(), &length) != 1 || length != out.size())
        throw std::runtime_error("digest failed");
    // OpenSSL permits no more updates on a finalised context until it is initialised again; the
    // flag turns such calls into an exception.
    impl_->finished = true;
    return out;
}

std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes) {
    std::uint32_t h = 2166136261u;
    for (std::uint8_t b : bytes) {
        // XOR before multiplying is what distinguishes FNV-1a from FNV-1. The product wraps modulo
        // 2^32 by design, and empty input returns the starting value.
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

std::uint64_t fnv1a64(std::string_view text) { return fnv1a64(bytesOf(text)); }

std::string hex(std::span<const std::uint8_t> bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first: 0x3F becomes "3f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::string hex64(std::uint64_t value, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the right, lowest digit first; 255 gives fourteen zeros and then "ff".
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = digits[value & 0x0F];
    return out;
}

}  // namespace varnelt::digest
