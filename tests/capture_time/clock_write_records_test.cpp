/*
 * Passes clock write records and intents through JSON text and back, and checks which paths a
 * stored record may name. The coding tests build values in memory, compare the order of the
 * written keys, and then drop or spoil single keys to see the reader throw. Older data that holds
 * the sidecar's bytes in place of their digest must still be read. The path test works on a real
 * temporary folder, because links and folders can be told from plain files only on disk.
 */
#include "capture_time/clock_write_records.hpp"

#include <gtest/gtest.h>

#include "photo_file/photo_file_error.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Serves as the mark after the write for both records and intents. Its two nullopt fields give the
// coding tests a mark that is only partly filled.
const ClockMark kAfter{"2023-06-01T09:00:00", 3600, std::nullopt, std::nullopt, "IMG_1.JPG"};

// The smallest record: no sidecar fields, an empty list of changes, and a place left at its
// default, which is coded as embedded. Tests start from it and change what they need.
ClockWriteRecord embeddedRecord() {
    ClockWriteRecord r;
    r.url = "/foto/IMG_1.JPG";
    r.change = CaptureTimeChange{"/foto/IMG_1.JPG", 3600, {}};
    r.after = kAfter;
    return r;
}

// Gives the keys in the order they were inserted, which ordered_json keeps. A plain nlohmann::json
// sorts them by name and would hide a change of order.
std::vector<std::string> keysOf(const nlohmann::ordered_json& j) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    return keys;
}

TEST(ClockWriteRecord, codesOnlyThePresentKeysAndTakesTheDigestOfOldSidecarBytes) {
    const auto record = embeddedRecord();
    const nlohmann::ordered_json json = record;
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"url", "change", "after", "place"}));
    EXPECT_EQ(json.at("url"), "file:///foto/IMG_1.JPG");
    EXPECT_EQ(json.at("place"), "embedded");
    // Goes through text and a plain json, so reading back is shown not to depend on the order of
    // the keys.
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<ClockWriteRecord>(), record);

    // Built by hand as a sidecar record that stores the bytes after the write. The reader turns
    // those bytes into their digest and keeps only that, while the bytes before the write are kept
    // whole, since undo has to put them back.
    auto sidecar = nlohmann::json::parse(json.dump());
    sidecar["place"] = "sidecar";
    sidecar["sidecar"] = "file:///foto/IMG_1.xmp";
    sidecar["sidecarBefore"] = "AAE=";
    sidecar["sidecarAfter"] = "YWJj";  // "abc"
    const auto fromBytes = sidecar.get<ClockWriteRecord>();
    EXPECT_EQ(fromBytes.sidecarAfterDigest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fromBytes.sidecarBefore, (ByteVector{0, 1}));
    const nlohmann::ordered_json again = fromBytes;
    EXPECT_EQ(keysOf(again), (std::vector<std::string>{"url", "change", "after", "place", "sidecar", "sidecarBefore",
                                                       "sidecarAfterDigest"}));
    // With both keys present the stored digest wins: the bytes of "abc" are still there, yet "00"
    // comes back as it stands.
    sidecar["sidecarAfterDigest"] = "00";
    EXPECT_EQ(sidecar.get<ClockWriteRecord>().sidecarAfterDigest, "00");
    // A null counts as no bytes at all, so there is no digest, which differs from the digest of
    // empty bytes checked below.
    sidecar.erase("sidecarAfterDigest");
    sidecar["sidecarAfter"] = nullptr;
    EXPECT_FALSE(sidecar.get<ClockWriteRecord>().sidecarAfterDigest);

    EXPECT_EQ(ClockWrite::sidecarDigest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ClockWriteIntent, codesItsKeysInOrderAndNeedsTheSevenAlwaysWritten) {
    // Each field is set except sidecarBefore, whose key is then missing from the list below. The
    // shift of -60 agrees with the two dates, 10:00:00 and 09:59:00.
    ClockWriteIntent intent;
    intent.url = "/foto/IMG_1.CR3";
    intent.place = ClockMarkPlace::sidecar;
    intent.shift = -60;
    intent.dateBefore = "2023:06:01 10:00:00";
    intent.dateAfter = "2023:06:01 09:59:00";
    intent.before = ClockMark{"2023-06-01T09:00:00", 60, "R6", std::nullopt, std::nullopt};
    intent.after = kAfter;
    intent.sidecar = "/foto/IMG_1.xmp";
    intent.sidecarAfter = ByteVector{'<', 'x'};
    intent.shiftSidecarDates = true;
    const nlohmann::ordered_json json = intent;
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"url", "place", "shift", "dateBefore", "dateAfter", "before",
                                                      "after", "sidecar", "sidecarAfter", "shiftSidecarDates"}));
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<ClockWriteIntent>(), intent);

    // Defaults are still written for the plain fields, false included; only the optional ones drop
    // out when empty. That leaves seven keys.
    ClockWriteIntent embedded;
    embedded.url = "/foto/IMG_1.JPG";
    embedded.after = kAfter;
    EXPECT_EQ(
        keysOf(nlohmann::ordered_json(embedded)),
        (std::vector<std::string>{"url", "place", "shift", "dateBefore", "dateAfter", "after", "shiftSidecarDates"}));
    EXPECT_EQ(nlohmann::ordered_json(embedded).at("shiftSidecarDates"), false);

    for (const char* key : {"url", "place", "shift", "dateBefore", "dateAfter", "after", "shiftSidecarDates"}) {
        auto broken = nlohmann::json::parse(json.dump());
        broken.erase(key);
        EXPECT_THROW(broken.get<ClockWriteIntent>(), nlohmann::json::exception) << key;
    }
    // Each value has a fault of its own: a name that is no file URL, a place that does not exist,
    // a shift that is not whole, bytes that are not base64. They must throw the same exception
    // family as a missing key. The full intent has no sidecarBefore, so that key is added here,
    // not replaced.
    for (auto [key, value] : std::vector<std::pair<const char*, nlohmann::json>>{
             {"url", "IMG_1.CR3"}, {"place", "inside"}, {"shift", 1.5}, {"sidecarBefore", "not base64!"}}) {
        auto broken = nlohmann::json::parse(json.dump());
        broken[key] = value;
        EXPECT_THROW(broken.get<ClockWriteIntent>(), nlohmann::json::exception) << key;
    }
}

TEST(ClockReconcileOutcome, isEqualOnlyForTheSameCaseAndPayload) {
    using O = ClockReconcileOutcome;
    EXPECT_EQ(O::unknown("a"), O::unknown("a"));
    EXPECT_NE(O::unknown("a"), O::unknown("b"));
    EXPECT_NE(O::untouched(), O::rolledBack());
    // The same record in both, so only the case can make them differ.
    EXPECT_NE(O::complete(embeddedRecord()), O::completed(embeddedRecord()));
}

TEST(ClockWrite, storedPathsMustNameThePhotoAndASidecarBesideIt) {
    TempDir dir;
    const fs::path folder = dir / "Scatti";
    fs::create_directories(folder / "sub");
    writeText(folder / "IMG_1.JPG", "photo");
    writeText(folder / "IMG_2.JPG", "photo");
    writeText(dir / "IMG_1.xmp", "elsewhere");
    fs::create_directory(folder / "IMG_1.XMP.xmp");
    // Both links have acceptable names and lead to plain files, so being a link is what must get
    // them refused.
    fs::create_symlink(dir / "IMG_1.xmp", folder / "IMG_1.xmp");
    fs::create_symlink(folder / "IMG_1.JPG", folder / "link.JPG");
    // A record names its photo twice, in itself and in its change, and the two must agree; hence
    // two paths for each row.
    struct Case {
        const char* name;
        fs::path url;
        fs::path changeURL;
        std::optional<fs::path> sidecar;
        bool accepted;
    };
    const fs::path photo = folder / "IMG_1.JPG";
    const Case cases[] = {
        {"plain", photo, photo, std::nullopt, true},
        {"sidecar beside it, absent", photo, photo, folder / "img_1.XMP", true},
        {"full-name sidecar", photo, photo, folder / "IMG_1.JPG.xmp", true},
        {"dot dot", folder / "sub" / ".." / "IMG_1.JPG", folder / "sub" / ".." / "IMG_1.JPG", std::nullopt, false},
        {"dot", folder / "." / "IMG_1.JPG", folder / "." / "IMG_1.JPG", std::nullopt, false},
        {"relative", "IMG_1.JPG", "IMG_1.JPG", std::nullopt, false},
        {"change of another photo", photo, folder / "IMG_2.JPG", std::nullopt, false},
        {"photo is a link", folder / "link.JPG", folder / "link.JPG", std::nullopt, false},
        {"photo is a folder", folder / "sub", folder / "sub", std::nullopt, false},
        {"sidecar elsewhere", photo, photo, dir / "IMG_1.xmp", false},
        {"sidecar of another photo", photo, photo, folder / "IMG_2.xmp", false},
        {"sidecar not xmp", photo, photo, folder / "IMG_1.txt", false},
        {"sidecar is a link", photo, photo, folder / "IMG_1.xmp", false},
        {"sidecar is a folder", photo, photo, folder / "IMG_1.XMP.xmp", false},
    };
    // Listed before and after the loop, since checking a path must neither create nor remove a
    // file.
    const auto before = namesIn(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The place stays embedded even in rows with a sidecar, so a sidecar path is checked
        // whenever it is present, whatever the place says.
        ClockWriteRecord record = embeddedRecord();
        record.url = c.url;
        record.change.url = c.changeURL;
        record.sidecar = c.sidecar;
        const auto check = [&] { ClockWrite::checkPaths(record); };
        if (c.accepted) {
            EXPECT_NO_THROW(check());
        } else {
            // Catches by hand to compare the whole error with its text, where EXPECT_THROW would
            // look at the type alone.
            try {
                check();
                ADD_FAILURE() << "accepted";
            } catch (const PhotoFileError& e) {
                EXPECT_EQ(e, PhotoFileError::unsafe("percorso del registro non accettato"));
            }
        }
    }
    EXPECT_EQ(namesIn(folder), before);
}

}  // namespace
}  // namespace varnelt
