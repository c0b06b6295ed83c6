/*
 * Round-trips runs of zero to seven bytes through the encoder and decoder, then pins one known
 * text and the malformed texts the decoder must reject.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

using namespace varnelt;

TEST(Base64, encodesAndDecodesEveryRemainder) {
    for (std::size_t n = 0; n < 8; ++n) {
        std::vector<std::uint8_t> bytes;
        // At i = 6 the sum is 258, which the cast wraps to 2.
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(0xF0 + i * 3));
        auto text = base64Encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64Decode(text), bytes) << text;
    }
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
    for (const char* bad : {"Zm9vYg=", "Zm9v\nYg==", "Zm=vYg==", "Zg==Zg==", "Z===", "Zm9*"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}
