// A full plan written into a new sidecar reads back through exiftool, an independent reader,
// exactly as it was planned.
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "credit/credit_planner.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using F = IPTCField;

// The shell returns a non-zero status when the command cannot be found, so a missing tool and a
// failing one both give false. The redirection keeps the version number out of the test output.
bool haveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// exiftool writes a text that looks like a number as a JSON number.
std::vector<std::string> texts(const nlohmann::json& items) {
    std::vector<std::string> out;
    // A number goes through dump(), so the keyword 12, which arrives as a JSON number, becomes the
    // text "12" again and can be compared with the planned one.
    for (const auto& item : items) out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return out;
}

TEST(CreditPlannerInterop, aPlannedSidecarReadsBackInExiftoolAsPlanned) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed (scripts/setup installs it)";
    CreditGlobal global;
    global.layer.setRule({"Mario Rossi ; Anna Bianchi", std::nullopt}, F::creator);
    global.layer.setRule({"\u00a9 {anno} {fotografo}", std::nullopt}, F::copyright);
    global.layer.setRule({"mario@example.it", WriteMode::add}, F::email);
    global.layer.keywords = {"{pettorali}", "gara"};
    CreditProject project;
    project.id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    project.name = "Maratona";
    project.overrides.setRule({"{nomi} alla {evento}, {citt\u00e0}", std::nullopt}, F::caption);
    project.overrides.setRule({"Maratona {anno}", std::nullopt}, F::event);
    project.overrides.setRule({"Milano", std::nullopt}, F::city);
    project.overrides.setRule({"{names}", WriteMode::add}, F::personInImage);
    // The reference takes the second value of code 12, so with the list below it becomes the
    // keyword "Team A".
    project.overrides.keywords = {"=12#2="};
    project.codes = CreditCodeList::parse("12;Luca Verdi;Team A\n13;Sara Neri;Team B");

    CreditPlanner::Photo photo;
    photo.date = std::chrono::sys_days{std::chrono::year{2024} / 4 / 7} + std::chrono::hours{9};
    photo.fileName = "IMG_0001.CR3";
    photo.codes = {"12", "13"};
    // The photo has no field values and one keyword, so each planned field is a plain write and
    // only the keywords have something to skip.
    const auto plan = CreditPlanner::plan(CreditResolved::resolve(global, project), IPTCFields({}, {"gara"}), photo);
    const auto patch = plan.patch();
    ASSERT_EQ(patch.values.at(F::copyrightStatus), "True");

    const auto text = SidecarIPTC::apply(patch, *photo.date, std::nullopt);
    ASSERT_TRUE(text);
    test::TempDir dir;
    const auto file = dir / "IMG_0001.xmp";
    test::writeText(file, *text);
    // With -G1 the keys carry their group, as in "XMP-dc:Creator", and -struct keeps the contact
    // info as a nested object instead of flattening it. The output is an array with one object per
    // file, hence at(0). The quotes keep a path with spaces as one shell argument.
    const auto tags = nlohmann::json::parse(test::run("exiftool -j -G1 -struct '" + file.string() + "'")).at(0);

    EXPECT_EQ(tags.at("XMP-dc:Creator"), (nlohmann::json{"Mario Rossi", "Anna Bianchi"}));
    EXPECT_EQ(tags.at("XMP-dc:Rights"), "\u00a9 2024 Mario Rossi");
    EXPECT_EQ(tags.at("XMP-xmpRights:Marked"), true);
    EXPECT_EQ(tags.at("XMP-iptcCore:CreatorContactInfo").at("CiEmailWork"), "mario@example.it");
    EXPECT_EQ(tags.at("XMP-dc:Description"), "Luca Verdi, Sara Neri alla Maratona 2024, Milano");
    EXPECT_EQ(tags.at("XMP-iptcExt:Event"), "Maratona 2024");
    EXPECT_EQ(tags.at("XMP-photoshop:City"), "Milano");
    EXPECT_EQ(tags.at("XMP-iptcExt:PersonInImage"), (nlohmann::json{"Luca Verdi", "Sara Neri"}));
    // The photo already has "gara": only what the plan adds is written.
    EXPECT_EQ(texts(tags.at("XMP-dc:Subject")), (std::vector<std::string>{"12", "13", "Team A"}));
    // The project's own reader must recover the same values from the same text, including the
    // status that exiftool shows as a boolean.
    EXPECT_EQ(SidecarIPTC::read(*text).values, patch.values);
}

}  // namespace
}  // namespace varnelt
