/*
 * Checks which write modes each field takes, and how a layer keeps its rules and turns them into
 * JSON. setRule filters blank values, while decoding takes stored data as it is, so a layer read
 * from JSON can hold entries that setRule would have removed. The mode names are part of that
 * JSON, so renaming one breaks the match with stored layers.
 */
#include "credit/credit_layer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using F = IPTCField;
using Modes = std::vector<WriteMode>;

TEST(WriteMode, offersAndAppliesModesPerField) {
    // An ASSERT, because the loop below indexes four cases and would read past the end of a
    // shorter list.
    ASSERT_EQ(WriteMode::allCases().size(), 4u);
    const char* names[] = {"replace", "ifEmpty", "add", "clear"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(toText(WriteMode::allCases()[i]), names[i]);
        EXPECT_EQ(writeModeFromText(names[i]), WriteMode::allCases()[i]);
    }
    EXPECT_EQ(writeModeFromText("Replace"), std::nullopt);

    const Modes all = {WriteMode::replace, WriteMode::ifEmpty, WriteMode::add, WriteMode::clear};
    const Modes noAdd = {WriteMode::replace, WriteMode::ifEmpty, WriteMode::clear};
    // These fields are not offered add, and effective turns an add meant for them into replace,
    // while clear passes unchanged.
    const F noAddFields[] = {F::email,       F::website,    F::copyrightStatus, F::webStatement,
                             F::licensorURL, F::dataMining, F::modelRelease,    F::propertyRelease};
    for (const auto field : allIPTCFields()) {
        const bool refusesAdd =
            std::find(std::begin(noAddFields), std::end(noAddFields), field) != std::end(noAddFields);
        // Comparing whole lists covers the order of the modes as well as their presence.
        EXPECT_EQ(WriteMode::allowed(field), refusesAdd ? noAdd : all) << toText(field);
        EXPECT_EQ(WriteMode::effective(WriteMode::add, field), refusesAdd ? WriteMode::replace : WriteMode::add);
        EXPECT_EQ(WriteMode::effective(WriteMode::clear, field), WriteMode::clear);
        const bool ifEmpty = field == F::title || field == F::caption;
        EXPECT_EQ(WriteMode::defaultMode(field), ifEmpty ? WriteMode::ifEmpty : WriteMode::replace) << toText(field);
    }
    EXPECT_FALSE(WriteMode::isNoAdd(static_cast<F>(28)));
}

TEST(CreditLayer, storesRulesWithoutBlankValues) {
    CreditLayer layer;
    layer.setRule({"Rossi", WriteMode::add}, F::creator);
    layer.setRule({"  Milano  ", std::nullopt}, F::city);
    // Blankness is judged without the outer spaces, but the value is kept as typed.
    EXPECT_EQ(layer.rule(F::city), (FieldRule{"  Milano  ", std::nullopt}));

    // A blank value with no mode removes the entry; with clear it keeps only the mode.
    layer.setRule({" \n", std::nullopt}, F::creator);
    EXPECT_FALSE(layer.rules.contains(F::creator));
    layer.setRule({" ", WriteMode::clear}, F::city);
    EXPECT_EQ(layer.rule(F::city), (FieldRule{std::nullopt, WriteMode::clear}));

    // title has no entry, so an empty rule must not create one; rule() answers for the missing
    // field with an empty rule.
    const auto before = layer;
    layer.setRule({}, F::title);
    EXPECT_EQ(layer, before);
    EXPECT_TRUE(layer.rule(F::title).isEmpty());
}

TEST(CreditLayer, codesRulesAsAFlatArray) {
    CreditLayer layer;
    // The rules are set as city, creator, caption and come out as creator, caption, city, so the
    // array does not follow the order of the calls. The keyword with a leading space is neither
    // trimmed nor merged with the other.
    layer.setRule({"Milano", WriteMode::ifEmpty}, F::city);
    layer.setRule({"Rossi", std::nullopt}, F::creator);
    layer.setRule({std::nullopt, WriteMode::clear}, F::caption);
    layer.keywords = {"gara", " gara"};
    const nlohmann::json json = layer;
    EXPECT_EQ(json, nlohmann::json::parse(R"({"keywords":["gara"," gara"],"rules":["creator",{"value":"Rossi"},
        "caption",{"mode":"clear"},"city",{"mode":"ifEmpty","value":"Milano"}]})"));
    EXPECT_EQ(json.get<CreditLayer>(), layer);
    EXPECT_EQ(std::hash<CreditLayer>{}(json.get<CreditLayer>()), std::hash<CreditLayer>{}(layer));

    // Stored data is taken as it is: empty rules and blank values stay; the later pair wins.
    const auto read = nlohmann::json::parse(R"({"rules":["creator",{"value":"A"},"creator",{"value":"B"},
        "title",{},"city",{"value":" ","mode":null}],"keywords":[],"other":1})")
                          .get<CreditLayer>();
    EXPECT_EQ(read.rule(F::creator), (FieldRule{"B", std::nullopt}));
    EXPECT_TRUE(read.rules.contains(F::title));
    // A null mode reads as no mode, and the unknown key "other" does not stop the decoding.
    EXPECT_EQ(read.rule(F::city), (FieldRule{" ", std::nullopt}));
}

}  // namespace
}  // namespace varnelt
