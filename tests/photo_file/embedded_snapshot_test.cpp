/*
 * Pins down the JSON form, equality and hashing of EmbeddedSnapshot and EmbeddedNote. A filled
 * snapshot is encoded, compared with literal JSON, decoded and compared again, so both directions
 * are tied to the text and not merely to each other. Malformed documents must end in a
 * json::exception instead of a partly filled value. Notes make the same round trip and then go
 * into an unordered_set, which needs their equality and hash to agree.
 */
#include "photo_file/embedded_snapshot.hpp"

#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnelt {
namespace {

using nlohmann::json;

// The zero bytes in the exif and iim values would cut them short if they were handled as C
// strings. The two exact spans cover bytes 4 to 5 and byte 7, so they stay apart and end inside
// the length of 9.
EmbeddedSnapshot fullSnapshot() {
    EmbeddedSnapshot s;
    s.xmp = "<x:xmpmeta>città</x:xmpmeta>";
    s.exif = {{315, {'A', 'n', 'n', 'a', 0, 0}}, {33432, {0xC2, 0xA9, 0, 'E', 'd', 0}}};
    s.iim = std::vector<std::uint8_t>{0xFF, 0xED, 0x00, 0x03, 0x7F};
    s.afterXMP = "<x:xmpmeta>after</x:xmpmeta>";
    s.exact = {{9, std::string(64, 'e'), {{4, {1, 2}}, {7, {3}}}}};
    return s;
}

TEST(EmbeddedSnapshot, codesItsFieldsWithBytesInBase64) {
    json j = fullSnapshot();
    EXPECT_EQ(j, json::parse(R"({
        "xmp": "<x:xmpmeta>città</x:xmpmeta>",
        "exif": [{"tag": 315, "bytes": "QW5uYQAA"}, {"tag": 33432, "bytes": "wqkARWQA"}],
        "iim": "/+0AA38=",
        "afterXMP": "<x:xmpmeta>after</x:xmpmeta>",
        "exact": {"length": 9, "written": "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",
                  "spans": [{"offset": 4, "bytes": "AQI="}, {"offset": 7, "bytes": "Aw=="}]}})"));
    EXPECT_EQ(j.get<EmbeddedSnapshot>(), fullSnapshot());

    // Unset optionals are left out of the output, while exif is written even when empty. On the
    // way back an explicit null counts the same as a missing key.
    EmbeddedSnapshot bare;
    json b = bare;
    EXPECT_EQ(b, json::parse(R"({"exif": []})"));
    EXPECT_EQ(b.get<EmbeddedSnapshot>(), bare);
    EXPECT_EQ(json::parse(R"({"exif": [], "xmp": null, "iim": null, "afterXMP": null, "exact": null})")
                  .get<EmbeddedSnapshot>(),
              bare);
}

TEST(EmbeddedSnapshot, refusesDocumentsWithoutExifOrWithBrokenValues) {
    // Tags 70000 and -1 do not fit in 16 bits. With length 4, the two bytes of "AAA=" at offset 3
    // would end at 5, past the end. With length 9, a two-byte span at 4 covers bytes 4 and 5, so
    // the next span at 5 overlaps it.
    const char* broken[] = {
        R"({"xmp": "x"})",
        R"({"exif": [{"tag": 315}]})",
        R"({"exif": [{"bytes": "AA=="}]})",
        R"({"exif": [{"tag": 70000, "bytes": "AA=="}]})",
        R"({"exif": [{"tag": -1, "bytes": "AA=="}]})",
        R"({"exif": [{"tag": 315, "bytes": "AA="}]})",
        R"({"exif": [], "iim": "not base64!"})",
        R"({"exif": {}})",
        R"([])",
        R"({"exif": [], "exact": {"length": 4, "written": "ab", "spans": []}})",
        R"({"exif": [], "exact": {"length": -1, "written": "%", "spans": []}})",
        R"({"exif": [], "exact": {"length": 4, "written": "%", "spans": [{"offset": 3, "bytes": "AAA="}]}})",
        R"({"exif": [], "exact": {"length": 9, "written": "%", "spans": [{"offset": 4, "bytes": "AAA="},
                                                                       {"offset": 5, "bytes": "AA=="}]}})",
        R"({"exif": [], "exact": {"length": 9, "written": "%", "spans": {}}})",
    };
    // Taken by value because the text is edited: the quoted % becomes 64 letters, the size
    // fullSnapshot uses. Those cases then fail for their length or spans, not for a short
    // "written" as the "ab" case does.
    for (std::string text : broken) {
        if (auto at = text.find("\"%\""); at != std::string::npos)
            text.replace(at, 3, "\"" + std::string(64, 'a') + "\"");
        EXPECT_THROW(json::parse(text).get<EmbeddedSnapshot>(), json::exception) << text;
    }
}

TEST(EmbeddedSnapshot, comparesEveryFieldAndExifInOrder) {
    auto a = fullSnapshot();
    auto b = fullSnapshot();
    EXPECT_EQ(a, b);
    // Swapping two different entries keeps the same set of tags, so inequality here shows that
    // position counts.
    std::swap(b.exif[0], b.exif[1]);
    EXPECT_NE(a, b);
    b = fullSnapshot();
    b.afterXMP.reset();
    EXPECT_NE(a, b);
}

TEST(EmbeddedNote, codesEachCaseAsOneKeyWithItsPayload) {
    struct Case {
        EmbeddedNote note;
        const char* text;
    } cases[] = {
        {EmbeddedNote::exifTooShort(IPTCField::creator), R"({"exifTooShort": {"_0": "creator"}})"},
        {EmbeddedNote::iimSkipped("IIM dopo l'MPF"), R"({"iimSkipped": {"_0": "IIM dopo l'MPF"}})"},
        {EmbeddedNote::iimClipped({IPTCField::caption, IPTCField::city}),
         R"({"iimClipped": {"_0": ["caption", "city"]}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json(c.note), json::parse(c.text));
        EXPECT_EQ(json::parse(c.text).get<EmbeddedNote>(), c.note);
    }
    // Keys that name no case are passed over.
    EXPECT_EQ(json::parse(R"({"iimSkipped": {"_0": "x"}, "later": 1})").get<EmbeddedNote>(),
              EmbeddedNote::iimSkipped("x"));
}

TEST(EmbeddedNote, refusesAnObjectWithoutExactlyOneCase) {
    for (const char* text :
         {R"({})", R"({"other": {"_0": "x"}})", R"({"iimSkipped": {"_0": "x"}, "exifTooShort": {"_0": "creator"}})"}) {
        // Caught by hand because the message is checked too, and EXPECT_THROW looks at the type
        // alone. Two known cases in one object are refused just like none.
        try {
            (void)json::parse(text).get<EmbeddedNote>();
            ADD_FAILURE() << text;
        } catch (const json::type_error& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid number of keys found, expected one."), std::string::npos);
        }
    }
    // Here the case key is known and its payload is wrong: an unknown field name, a missing "_0",
    // a string in place of a list, and a payload without its wrapping object.
    for (const char* text : {R"({"exifTooShort": {"_0": "nobody"}})", R"({"exifTooShort": {}})",
                             R"({"iimClipped": {"_0": "caption"}})", R"({"iimSkipped": "x"})"})
        EXPECT_THROW((void)json::parse(text).get<EmbeddedNote>(), json::exception) << text;
}

TEST(EmbeddedNote, equalsAndHashesByCaseAndPayload) {
    // The set drops equal elements, so a size of 6 means that no two of these notes compare equal,
    // including pairs of the same case with different payloads.
    std::unordered_set<EmbeddedNote> notes = {
        EmbeddedNote::exifTooShort(IPTCField::creator),
        EmbeddedNote::exifTooShort(IPTCField::copyright),
        EmbeddedNote::iimSkipped("a"),
        EmbeddedNote::iimSkipped("b"),
        EmbeddedNote::iimClipped({IPTCField::title}),
        EmbeddedNote::iimClipped({}),
    };
    EXPECT_EQ(notes.size(), 6u);
    EXPECT_TRUE(notes.count(EmbeddedNote::iimSkipped("a")));
    // Both payloads are empty, so the case alone has to tell these notes apart.
    EXPECT_NE(EmbeddedNote::iimSkipped(""), EmbeddedNote::iimClipped({}));
    // The two notes are built separately, so the hash must come from the contents of the list and
    // not from where it is stored.
    EXPECT_EQ(std::hash<EmbeddedNote>{}(EmbeddedNote::iimClipped({IPTCField::title})),
              std::hash<EmbeddedNote>{}(EmbeddedNote::iimClipped({IPTCField::title})));
}

}  // namespace
}  // namespace varnelt
