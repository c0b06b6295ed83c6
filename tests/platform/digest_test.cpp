/*
 * Pins SHA-256, MD5 and FNV-1a to known values, compared as hex text for the first two and as
 * integers for the last, and checks hashing in pieces and the padding of hex output.
 */
#include "platform/digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnelt;

TEST(Digest, sha256MatchesKnownVectors) {
    EXPECT_EQ(digest::hex(digest::sha256(std::string_view(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest::hex(digest::sha256(std::string_view("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, sha256InPiecesEqualsTheWhole) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    digest::SHA256 h;
    // The 56 characters go in as eight pieces of seven. With the padding byte and the 8-byte
    // length they need 65 bytes, so finish has to process a second 64-byte block.
    for (std::size_t i = 0; i < text.size(); i += 7) {
        const auto piece = std::string_view(text).substr(i, 7);
        h.update({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    }
    EXPECT_EQ(digest::hex(h.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // finish can be called once per object; a second call throws instead of giving another digest.
    EXPECT_THROW(h.finish(), std::logic_error);
}

TEST(Digest, md5MatchesKnownVectors) {
    EXPECT_EQ(digest::hex(digest::md5(std::string_view(""))), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(digest::hex(digest::md5(std::string_view("The quick brown fox jumps over the lazy dog")), true),
              "9E107D9D372BB6826BD81D3542A419D6");
}

TEST(Digest, fnv1aMatchesKnownVectors) {
    const std::vector<std::uint8_t> none, a{'a'}, foobar{'f', 'o', 'o', 'b', 'a', 'r'};
    // With no input nothing is mixed in, so the result is the algorithm's starting value.
    EXPECT_EQ(digest::fnv1a32(none), 0x811c9dc5u);
    EXPECT_EQ(digest::fnv1a32(a), 0xe40c292cu);
    EXPECT_EQ(digest::fnv1a32(foobar), 0xbf9cf968u);
    EXPECT_EQ(digest::fnv1a64(none), 0xcbf29ce484222325ull);
    EXPECT_EQ(digest::fnv1a64(a), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(digest::fnv1a64(std::string_view("foobar")), 0x85944171f73967e8ull);
}

TEST(Digest, hex64KeepsLeadingZeros) {
    // Three digits are filled up with thirteen zeros to the fixed width of sixteen.
    EXPECT_EQ(digest::hex64(0xabcull), "0000000000000abc");
    EXPECT_EQ(digest::hex64(0xcbf29ce484222325ull, true), "CBF29CE484222325");
}
