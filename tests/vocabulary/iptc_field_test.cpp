/*
 * Checks the list of IPTC fields, their spelling in text and JSON, and the byte limits that IIM
 * sets on some of them. A field has two identities: its number, which is its place in
 * allIPTCFields() and its bit in the set of limited fields, and its case name, which is what text,
 * JSON and hashing use. The limit tests count bytes of UTF-8, not characters.
 */
#include "vocabulary/iptc_field.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace varnelt {
namespace {

// Repeats a whole piece, which the fill constructor of std::string can't do for a letter of
// several bytes. The result is times multiplied by the piece's size in bytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(IPTCField, listsAllTwentyEightFieldsInDeclarationOrder) {
    const auto& all = allIPTCFields();
    ASSERT_EQ(all.size(), 28u);
    // The number must equal the index, because kFieldsWithLimit uses it as a bit position. A field
    // inserted in the middle shifts every later one, so the set has to change with it.
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(number(all[i]), i);
    // Pins both ends of the list; the loop alone would still pass if two fields swapped places.
    EXPECT_EQ(all[0], IPTCField::creator);
    EXPECT_EQ(all[1], IPTCField::copyright);
    EXPECT_EQ(all[2], IPTCField::credit);
    EXPECT_EQ(all[25], IPTCField::dataMining);
    EXPECT_EQ(all[26], IPTCField::modelRelease);
    EXPECT_EQ(all[27], IPTCField::propertyRelease);
}

TEST(IPTCField, textFormIsTheCaseNameAndReadsBackToTheSameField) {
    EXPECT_EQ(toText(IPTCField::authorPosition), "authorPosition");
    EXPECT_EQ(toText(IPTCField::licensorURL), "licensorURL");
    // Going through all the fields also proves that no two share a name, since one of them would
    // read back as the other.
    for (auto field : allIPTCFields()) EXPECT_EQ(iptcFieldFromText(toText(field)), field) << toText(field);
}

TEST(IPTCField, fromTextMatchesOnlyTheExactCaseName) {
    EXPECT_EQ(iptcFieldFromText("authorPosition"), IPTCField::authorPosition);
    // Nothing is folded or trimmed here, unlike the names of codes in braces: a capital, a space
    // at either end or "Url" for "URL" is enough to miss.
    for (const char* text :
         {"Creator", "", "creator ", " creator", "authorposition", "LicensorURL", "licensorUrl", "Credit"})
        EXPECT_EQ(iptcFieldFromText(text), std::nullopt) << '"' << text << '"';
}

TEST(IPTCField, hashIsTheHashOfTheCaseName) {
    // The hash comes from the name, not from the number, so it doesn't depend on the field's place
    // in the list.
    EXPECT_EQ(std::hash<IPTCField>{}(IPTCField::city), std::hash<std::string_view>{}("city"));
}

TEST(IPTCField, jsonIsTheCaseNameAsAString) {
    nlohmann::json j = IPTCField::copyrightOwner;
    EXPECT_EQ(j, "copyrightOwner");
    EXPECT_EQ(nlohmann::json("modelRelease").get<IPTCField>(), IPTCField::modelRelease);
}

TEST(IPTCField, jsonDecodingRefusesUnknownMiscasedAndNonTextNames) {
    // The number 0 is refused although it is a valid field number: JSON holds the name alone.
    for (const auto& j : {nlohmann::json("Creator"), nlohmann::json(""), nlohmann::json("byline"), nlohmann::json(0),
                          nlohmann::json(nullptr), nlohmann::json::array({"creator"})})
        EXPECT_THROW(j.get<IPTCField>(), nlohmann::json::exception) << j.dump();
    // One bad name fails the whole document.
    EXPECT_THROW((nlohmann::json{"creator", "Title"}.get<std::vector<IPTCField>>()), nlohmann::json::exception);
}

TEST(IIMLimit, holdsTheByteLimitOfEachFieldWithADataset) {
    // An empty optional means that the field has no limit, which is not the same as a limit of 0.
    const std::vector<std::pair<IPTCField, std::optional<std::int64_t>>> expected = {
        {IPTCField::creator, 32},        {IPTCField::copyright, 128},
        {IPTCField::credit, 32},         {IPTCField::email, {}},
        {IPTCField::phone, {}},          {IPTCField::website, {}},
        {IPTCField::title, 64},          {IPTCField::caption, 2000},
        {IPTCField::sublocation, 32},    {IPTCField::city, 32},
        {IPTCField::region, 32},         {IPTCField::country, 64},
        {IPTCField::authorPosition, 32}, {IPTCField::copyrightStatus, {}},
        {IPTCField::usageTerms, {}},     {IPTCField::webStatement, {}},
        {IPTCField::source, 32},         {IPTCField::instructions, 256},
        {IPTCField::event, {}},          {IPTCField::contactCity, {}},
        {IPTCField::contactCountry, {}}, {IPTCField::personInImage, {}},
        {IPTCField::licensorName, {}},   {IPTCField::licensorURL, {}},
        {IPTCField::copyrightOwner, {}}, {IPTCField::dataMining, {}},
        {IPTCField::modelRelease, {}},   {IPTCField::propertyRelease, {}},
    };
    // Catches a field added to the list without a row in this table.
    ASSERT_EQ(expected.size(), allIPTCFields().size());
    for (const auto& [field, limit] : expected) {
        // The limit and the bit are two statements of the same fact. Creator has number 0, so bit
        // 0 must be set for its 32 bytes; dataMining has number 25 and no limit, so bit 25 must be
        // clear.
        EXPECT_EQ(IIMLimit::bytes(field), limit) << toText(field);
        // The bit set the IIM writer walks names exactly the limited fields.
        EXPECT_EQ(((IIMLimit::kFieldsWithLimit >> number(field)) & 1u) == 1u, limit.has_value()) << toText(field);
    }
}

TEST(IIMLimit, aTextFitsUpToItsByteLimitCountedInUTF8) {
    const std::string e = "\xC3\xA9";               // é, two bytes
    const std::string camera = "\xF0\x9F\x93\xB7";  // four bytes
    struct Case {
        IPTCField field;
        std::string text;
        bool tooLong;
    };
    const std::vector<Case> cases = {
        {IPTCField::caption, std::string(2000, 'a'), false},
        {IPTCField::caption, std::string(2001, 'a'), true},
        {IPTCField::caption, repeated(e, 1000), false},
        {IPTCField::caption, repeated(e, 1001), true},
        {IPTCField::creator, std::string(32, 'x'), false},
        {IPTCField::creator, std::string(33, 'x'), true},
        {IPTCField::creator, repeated(e, 16), false},
        {IPTCField::creator, repeated(e, 16) + "x", true},
        {IPTCField::credit, repeated(camera, 8), false},
        {IPTCField::credit, repeated(camera, 8) + "x", true},
        {IPTCField::instructions, std::string(256, 'i'), false},
        {IPTCField::instructions, std::string(257, 'i'), true},
        {IPTCField::copyright, repeated(e, 64) + "!", true},
        {IPTCField::creator, "", false},
        {IPTCField::website, std::string(100000, 'w'), false},
        {IPTCField::propertyRelease, repeated(e, 5000), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IIMLimit::tooLong(c.field, c.text), c.tooLong)
            << toText(c.field) << " with " << c.text.size() << " bytes";
}

}  // namespace
}  // namespace varnelt
