/*
 * Checks a list that ties codes, such as bib numbers, to one or more values, from the typed text
 * to the captions and keywords filled from it. Text is parsed into entries, which can be exported
 * as tab-separated lines or stored as JSON. Lookups compare codes in a normalized form, so 007 and
 * 7 are the same code, while the entries keep the spelling they were given. References and code
 * tokens in a text are then resolved through those lookups, and what cannot be resolved is left as
 * written or reported as needing codes.
 */
#include "credit/credit_code_list.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using Texts = std::vector<std::string>;
using Entry = CreditCodeList::Entry;

// Builds the list without the parser, so repeated codes and entries without values can be tested.
CreditCodeList list(std::vector<Entry> entries) { return CreditCodeList(std::move(entries)); }

TEST(CreditCodeList, parsesTypedAndPastedText) {
    struct Case {
        const char* text;
        std::vector<Entry> entries;
    };
    // "Numero" is dropped because the next line starts with the number 12. "A1" above "B2" stays,
    // as no number follows it. A repeat is judged by the normalized code, so 012 after 12 is
    // discarded together with its value.
    const Case cases[] = {
        // A first line of words above numbers is a header; alone it is an entry.
        {"Numero;Nome\n12;Rossi\n13;Bianchi", {{"12", {"Rossi"}}, {"13", {"Bianchi"}}}},
        {"Numero;Nome", {{"Numero", {"Nome"}}}},
        {"A1;Rossi\nB2;Bianchi", {{"A1", {"Rossi"}}, {"B2", {"Bianchi"}}}},
        // The first spelling of a code wins.
        {"12;Rossi\n012;Verdi", {{"12", {"Rossi"}}}},
        {"12;;Rossi", {{"12", {"", "Rossi"}}}},
        // Quotes keep separators; "" inside quotes is one quote; blanks inside quotes are trimmed too.
        {"12,\"Rossi, Mario\",Team", {{"12", {"Rossi, Mario", "Team"}}}},
        {"12,\"Il \"\"Lampo\"\"\"", {{"12", {"Il \"Lampo\""}}}},
        {"\" 12 \";\" Rossi \"", {{"12", {"Rossi"}}}},
        // A tab wins over a semicolon; each line picks its own separator.
        {"12\tRossi;Mario\n13,Bianchi", {{"12", {"Rossi;Mario"}}, {"13", {"Bianchi"}}}},
        {"12;Rossi\r13;Bianchi\r\n14;Verdi", {{"12", {"Rossi"}}, {"13", {"Bianchi"}}, {"14", {"Verdi"}}}},
        // Comments, empty lines, blanks around, an empty code and a trailing separator.
        {"# pettorali\n\n \t12 ; Rossi \u00a0\n;Nessuno\n13;Bianchi;", {{"12", {"Rossi"}}, {"13", {"Bianchi", ""}}}},
        {"", {}},
        {"\u00e9;e\u0301", {{"\u00e9", {"e\u0301"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CreditCodeList::parse(c.text).entries(), c.entries) << c.text;
}

TEST(CreditCodeList, exportsOneTabSeparatedLinePerEntry) {
    const auto parsed = CreditCodeList::parse("Numero;Nome\n12;Rossi\n13;Bianchi");
    EXPECT_EQ(parsed.exportText(), "12\tRossi\n13\tBianchi");
    // The header was dropped in parsing and is not exported, so reading the export again gives an
    // equal list.
    EXPECT_EQ(CreditCodeList::parse(parsed.exportText()), parsed);
    EXPECT_EQ(CreditCodeList().exportText(), "");
    // Nothing is quoted, so a tab or a quote inside a value does not come back.
    for (const char* value : {"a\tb", "detto \"Lampo\""}) {
        // The value "a\tb" is exported as 12, a and b with tabs between, and is read back as two
        // values.
        const auto odd = list({{"12", {value}}});
        EXPECT_NE(CreditCodeList::parse(odd.exportText()), odd) << value;
    }
}

// Blanks are removed first, inside the code as well. What then reads as a signed 64-bit number is
// written in plain decimal, so "+7" and "0 7" both become "7"; anything else is kept as text in
// capitals.
TEST(CreditCodeList, normalizesCodesForLookups) {
    const std::pair<const char*, const char*> cases[] = {
        {"007", "7"},
        {"+7", "7"},
        {"0 7", "7"},
        {"-3", "-3"},
        {"-0", "0"},
        {"a 12", "A12"},
        {" 1\n2\u00a0", "12"},
        {"9223372036854775807", "9223372036854775807"},
        {"12345678901234567890", "12345678901234567890"},  // beyond 64 bits: text
        {"+-7", "+-7"},
        {"citt\u00e0", "CITT\u00c0"},
    };
    for (const auto& [code, normalized] : cases) EXPECT_EQ(CreditCodeList::normalize(code), normalized) << code;

    const auto codes = list({{"007", {"Rossi"}}, {"A1", {}}, {"-3", {"Verdi"}}, {"7", {"Bianchi"}}});
    ASSERT_NE(codes.entry(" 7"), nullptr);
    EXPECT_EQ(codes.entry(" 7")->name(), "Rossi");  // the first of two equal codes
    // An entry without values has an empty name; only an unknown code gives a null pointer.
    EXPECT_EQ(codes.entry("a1")->name(), "");
    EXPECT_EQ(codes.entry("8"), nullptr);
    // Codes come out normalized, so 007 and 7 merge into one, and A1 is left out as it is not a
    // number.
    EXPECT_EQ(codes.numericCodes(), (std::set<std::string>{"7", "-3"}));
    // Names follow the order asked. 99 is unknown and A1 has no name, so both are skipped; 7 and
    // 007 each give Rossi, as repeats are not removed here.
    EXPECT_EQ(codes.names({"7", "99", "A1", "-3", "007"}), (Texts{"Rossi", "Verdi", "Rossi"}));
}

// Codes are compared normalized but returned as first typed: "007 7" gives "007". Separators in a
// row leave no empty codes.
TEST(CreditCodeList, splitsTypedCodesOnceEach) {
    EXPECT_EQ(CreditCodeList::splitCodes("12, 13;12 7"), (Texts{"12", "13", "7"}));
    EXPECT_EQ(CreditCodeList::splitCodes("007 7"), (Texts{"007"}));
    EXPECT_EQ(CreditCodeList::splitCodes(" ,;\n\u2003a1\tA1;b"), (Texts{"a1", "b"}));
    EXPECT_EQ(CreditCodeList::splitCodes(""), Texts{});
}

// A reference is a code between equals signs, with an optional # and the value's position counted
// from 1. Empty parts are ignored, so "=#5=" means code 5 and "=12#=" its first value. An equals
// sign that opens no valid reference stays as text and the search goes on after it, which is how
// "==12==" becomes "=Mario Rossi=".
TEST(CreditCodeList, expandsReferencesToEntries) {
    const auto codes = list({{"12", {"Mario Rossi", "Team A"}}, {"007", {}}, {"5", {"Cinque"}}});
    const std::pair<const char*, const char*> cases[] = {
        {"Foto di =12=", "Foto di Mario Rossi"},
        {"=012#2=", "Team A"},
        {"=12#3=", "=12#3="},
        {"a = b = c", "a = b = c"},
        {"==12==", "=Mario Rossi="},
        {"=#=", "=#="},
        {"=##=", "=##="},
        {"=#5=", "Cinque"},
        {"=12#=", "Mario Rossi"},
        {"=12#+2=", "Team A"},
        {"=12#0=", "=12#0="},
        {"=12#2#1=", "=12#2#1="},
        {"=7=", "007"},  // no values: the code as the list writes it
        {"=7#2=", "=7#2="},
        {"=99= e =12=", "=99= e Mario Rossi"},
        {"x=12", "x=12"},
        {"=12=\u00e8=5=", "Mario Rossi\u00e8Cinque"},
    };
    for (const auto& [text, expanded] : cases) EXPECT_EQ(codes.expandReferences(text), expanded) << text;
    EXPECT_EQ(CreditCodeList().expandReferences("=12="), "=12=");
}

TEST(CreditCodeList, tellsWhenCodeTokensCannotBeFilled) {
    const auto codes = CreditCodeList::parse("12;;Rossi\n13;Bianchi");
    // The name is the first value, here empty, so code 12 has none although its second value can
    // still be reached by reference.
    EXPECT_EQ(codes.names({"12"}), Texts{});
    EXPECT_EQ(codes.expandReferences("=12#2="), "Rossi");
    struct Case {
        const char* text;
        Texts photoCodes;
        bool needs;
    };
    // Tokens for names need at least one code with a name in the list, so 12 and 99 are not
    // enough. Tokens for the codes themselves need only a code on the photo, even one the list
    // does not know.
    const Case cases[] = {
        {"Atleti: {Nomi}", {"12"}, true},
        {"Atleti: {Nomi}", {"99"}, true},
        {"Atleti: {People}", {"13"}, false},
        {"Atleti: {Nomi}", {}, true},
        {"{Bibs}", {}, true},
        {"{pettorali}", {"99"}, false},
        {"Nomi senza graffe", {}, false},
        {"{anno} {fotografo}", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(codes.needsCodes(c.text, c.photoCodes), c.needs) << c.text;

    // A keyword that is just a token, blanks aside, becomes one value per code in the photo's
    // order; 12 drops out for want of a name. With other words around the token there is no such
    // expansion and the result is empty.
    EXPECT_EQ(codes.keywordValues(" {Persone}\t", {"13", "12"}), Texts{"Bianchi"});
    EXPECT_EQ(codes.keywordValues("{BIBS}", {"13", "12"}), (Texts{"13", "12"}));
    EXPECT_EQ(codes.keywordValues("{bibs} gara", {"13"}), std::nullopt);
    // Case and accents do not matter in a token, but the word must be one of the known ones:
    // "{nome}" is not.
    EXPECT_TRUE(CreditCodeList::usesCodeTokens("Con {N\u00f2mi}"));
    EXPECT_FALSE(CreditCodeList::usesCodeTokens("{nome}"));
}

TEST(CreditCodeList, codesItsJSONForm) {
    const auto codes = list({{"12", {"Rossi", ""}}, {"A", {}}});
    const nlohmann::json json = codes;
    EXPECT_EQ(json,
              nlohmann::json::parse(R"({"entries":[{"code":"12","values":["Rossi",""]},{"code":"A","values":[]}]})"));
    EXPECT_EQ(json.get<CreditCodeList>(), codes);
    // Equal lists must hash alike, also after a trip through JSON.
    EXPECT_EQ(std::hash<CreditCodeList>{}(json.get<CreditCodeList>()), std::hash<CreditCodeList>{}(codes));
    // Lists from files are taken as they are: repeats stay, the first one answers.
    const auto repeated =
        nlohmann::json::parse(R"({"entries":[{"code":"7","values":["A"]},{"code":"007","values":["B"]}]})")
            .get<CreditCodeList>();
    EXPECT_EQ(repeated.entries().size(), 2u);
    EXPECT_EQ(repeated.entry("7")->name(), "A");
    // Both keys are required and nothing is converted: a numeric code is refused, not turned into
    // text.
    for (const char* bad : {R"({})", R"({"entries":[{"code":"7"}]})", R"({"entries":[{"values":[]}]})",
                            R"({"entries":[{"code":7,"values":[]}]})", R"({"entries":{}})", R"([])"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<CreditCodeList>(), nlohmann::json::exception) << bad;
}

}  // namespace
}  // namespace varnelt
