/*
 * Checks that a text with no translation comes back as its English key.
 */
#include "ui_kit/kit_text.hpp"

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(KitText, EnglishIsTheKeyWithoutATranslation) {
    EXPECT_EQ(kitText("Same as the system"), QStringLiteral("Same as the system"));
}

}  // namespace
}  // namespace varnelt
