/*
 * Checks how a caption is drafted from facts, how labels are picked, and how a caption is tested
 * against the facts it may rely on. One table of captions and verdicts serves three taggers: a
 * fake with a fixed lexicon, the word-shape fallback and Apertium. The fake and Apertium have to
 * match each verdict exactly, while the fallback only has to reject what the table rejects. A new
 * row must therefore hold for all of them.
 */
#include "client_exchange/caption_draft.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/unicode.hpp"

using namespace varnelt;

namespace {

// A tagger with a tiny fixed lexicon, so that the rules are tested apart from any real tagger.
class FakeTagger : public LexicalTagger {
public:
    // Words are looked up in lower case but returned as written, because the grounding rules also
    // look at capitals. A word missing from the lexicon becomes other, so a noun used in a new row
    // has to be added here to be treated as one.
    std::vector<LexicalToken> tag(std::string_view text) override {
        static const std::map<std::string, LexicalClass> lexicon = {
            {"sposa", LexicalClass::noun},  {"sposi", LexicalClass::noun},  {"fiori", LexicalClass::noun},
            {"altare", LexicalClass::noun}, {"chiesa", LexicalClass::noun}, {"church", LexicalClass::noun},
            {"dogs", LexicalClass::noun},   {"torta", LexicalClass::noun},  {"matrimoniale", LexicalClass::noun},
            {"foto", LexicalClass::noun},   {"ring", LexicalClass::noun},   {"3", LexicalClass::number},
            {"12", LexicalClass::number},
        };
        std::vector<LexicalToken> out;
        for (auto word : lexical::words(text)) {
            auto it = lexicon.find(unicode::lowercased(word));
            out.push_back({std::string(word), it == lexicon.end() ? LexicalClass::other : it->second});
        }
        return out;
    }
};

CaptionFacts facts(std::vector<std::string> labels, std::vector<std::string> place = {},
                   std::optional<std::string> note = std::nullopt, std::optional<std::string> templ = std::nullopt) {
    // The parameters are ordered by how often the tests need them. The struct takes labels,
    // template, note and place, so the arguments are rearranged here.
    return {std::move(labels), std::move(templ), std::move(note), std::move(place)};
}

struct Grounding {
    const char* caption;
    CaptionFacts facts;
    bool grounded;
};

const std::vector<Grounding>& groundingTable() {
    // Numbers need support even when spelled out: "Two" is refused although the fake tags it as
    // other. A capital is accepted at the start of a sentence, as in "The church. The ring", but
    // in "church The" it counts as a name without support. Related forms match, such as sposi with
    // sposa and matrimoniale with matrimonio, and an elided article is split off before either
    // kind of apostrophe. "una foto" needs no fact at all, while a caption without words is never
    // grounded.
    static const std::vector<Grounding> table = {
        {"3 fiori", facts({"fiori"}), false},
        {"3 fiori", facts({"fiori", "3"}), true},
        {"Two dogs", facts({"dogs"}), false},
        {"Two dogs", facts({"dogs", "two"}), true},
        {"The church.", facts({"church"}), true},
        {"The church. The ring", facts({"church", "ring"}), true},
        {"church The", facts({"church"}), false},
        {"La sposa a Milano", facts({"sposa"}, {"Duomo", "Milano"}), true},
        {"La sposa a Milano", facts({"sposa"}), false},
        {"La sposa all'altare", facts({"sposa", "altare"}), true},
        {"dell'altare", facts({"altare"}), true},
        {"dell\u2019altare", facts({"chiesa"}), false},
        {"sposi felici", facts({"sposa"}), true},
        {"cerimonia matrimoniale", facts({"matrimonio", "cerimonia"}), true},
        {"La chiesa", facts({"sposa"}), false},
        {"una foto", facts({}), true},
        {"", facts({"sposa"}, {"Milano"}, std::string("3")), false},
        {" ... !", facts({"sposa"}), false},
        {"12 anelli", facts({}, {}, std::string("12 anelli")), true},
    };
    return table;
}

}  // namespace

TEST(CaptionDraft, composesDraftsAndPicksLabels) {
    // Labels are trimmed, empty ones are skipped, and three are used at most. Once there is a
    // note, as in the next draft, the labels no longer appear. Each part gets its own capital,
    // which may lengthen it: "ß" becomes "SS".
    EXPECT_EQ(CaptionDraft::compose(facts({"  sposa ", "", "chiesa", "fiori", "anelli"})), "Sposa, chiesa, fiori");
    EXPECT_EQ(CaptionDraft::compose(facts({"x"}, {"Duomo", "  ", "Milano"}, std::string(" primo ballo\n"))),
              "Primo ballo \u2014 Duomo, Milano");
    EXPECT_EQ(CaptionDraft::compose(facts({"x"}, {}, std::string("ßpitze"), std::string(" Finale "))),
              "Finale \u2014 SSpitze");
    EXPECT_EQ(CaptionDraft::compose(facts({}, {" "}, std::string(""), std::string(""))), "");
    EXPECT_EQ(CaptionDraft::compose(facts({"éclair"})), "Éclair");

    struct Pick {
        std::vector<std::string> candidates, leaveOut;
        int limit;
        std::vector<std::string> kept;
    };
    // Repeats are found without regard to letter case, so "bride" does not use up the second place
    // and "Église" gets it. A limit of zero or less means no limit.
    for (const auto& p : std::vector<Pick>{
             {{"Bride", "bride", "Église", "eglise", "Cake"}, {"cake"}, 2, {"Bride", "Église"}},
             {{"Bride", " bride ", "Cake", "  "}, {}, 0, {"Bride", "Cake"}},
             {{"a", "b", "c"}, {" a"}, -1, {"a", "b", "c"}},  // left-out labels are not trimmed
             {{"a", "b", "c"}, {}, 1, {"a"}},
         })
        EXPECT_EQ(CaptionDraft::pickLabels(p.candidates, p.leaveOut, p.limit), p.kept);
}

TEST(CaptionDraft, groundsOnlyWhatTheFactsSupport) {
    FakeTagger fake;
    WordShapeTagger shapes;
    for (const auto& g : groundingTable()) {
        EXPECT_EQ(CaptionDraft::isGrounded(g.caption, g.facts, fake), g.grounded) << g.caption;
        // The fallback is never more lenient than a tagger.
        if (!g.grounded) { EXPECT_FALSE(CaptionDraft::isGrounded(g.caption, g.facts, shapes)) << g.caption; }
    }
}

TEST(CaptionDraft, groundsThroughApertium) {
    // A missing installation fails the test instead of skipping it, and ASSERT stops before the
    // tagger is built.
    ASSERT_TRUE(ApertiumTagger::isInstalled()) << "scripts/setup installs apertium, cg3 and the language data";
    ApertiumTagger apertium;
    for (const auto& g : groundingTable())
        EXPECT_EQ(CaptionDraft::isGrounded(g.caption, g.facts, apertium), g.grounded) << g.caption;
    // A real tagger knows more nouns than the fake.
    EXPECT_FALSE(CaptionDraft::isGrounded("la sposa con il velo", facts({"sposa"}), apertium));
    // The same caption is refused just above without "velo", a word the fake's lexicon does not
    // hold.
    EXPECT_TRUE(CaptionDraft::isGrounded("la sposa con il velo", facts({"sposa", "velo"}), apertium));
    EXPECT_FALSE(
        CaptionDraft::isGrounded("the bride with three bridesmaids", facts({"bride", "bridesmaids"}), apertium));
    EXPECT_EQ(&LexicalTagger::shared() == static_cast<LexicalTagger*>(nullptr), false);
}
