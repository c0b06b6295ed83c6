/*
 * Checks the two records that tell whether a file has changed: a byte count with a whole-second
 * modification time for photos, and a byte count, content hash and fractional time for sidecars.
 * The tests write files into a TempDir, fix their times with setModified and compare what read
 * returns with literal values. Stamps made from bytes in memory take their time from at() instead,
 * so those cases need no disk. The JSON cases pin the key names and the kinds of value that
 * decoding accepts.
 */
#include "vocabulary/file_identity.hpp"

#include <chrono>
#include <unordered_set>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "support/test_support.hpp"

namespace varnelt {
namespace {

using test::TempDir;
using namespace std::chrono;

// Counts from the Unix epoch, and nanos may be negative: at(0, -500'000'000) is half a second
// before it. The cast cuts to the tick of system_clock, which is coarser than a nanosecond on some
// platforms; the halves and quarters used here lose nothing by it.
Instant at(std::int64_t secs, std::int64_t nanos = 0) {
    return Instant(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos)));
}

void setModified(const std::filesystem::path& p, std::int64_t seconds, long nanoseconds) {
    // The first entry is the access time, which UTIME_OMIT leaves alone. Nanoseconds count forward
    // from the seconds even before the epoch, so {-1, 500'000'000} means -0.5 s.
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    // A fatal assertion in a helper returns from the helper alone, so the calling test would go on
    // with the old time.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SidecarStamp, hashesBytesWithFnv1aInHexadecimalWithoutLeadingZeros) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* hash;
    };
    // The empty input hashes to the FNV-1a offset basis. The inputs {0xaa, 0xaa} and "aa" give 15
    // digits rather than 16, because a leading zero is not written.
    for (const auto& c : {Case{{}, "cbf29ce484222325"}, Case{{0xaa}, "af64274c86026bfd"},
                          Case{{0xaa, 0xaa}, "99a1e07b61c64d5"}, Case{bytesOf("aa"), "89c4307b54596b7"},
                          Case{bytesOf("a"), "af63dc4c8601ec8c"}, Case{bytesOf("foobar"), "85944171f73967e8"}}) {
        EXPECT_EQ(SidecarStamp::hashText(c.bytes), c.hash);
        auto stamp = SidecarStamp::ofBytes(c.bytes, at(0));
        EXPECT_EQ(stamp.size, static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(stamp.hash, c.hash);
    }
    // A quarter and a half are exact in binary, so these doubles can be compared with plain
    // equality.
    EXPECT_EQ(SidecarStamp::ofBytes({}, at(1700000000, 250'000'000)).modified, 1700000000.25);
    EXPECT_EQ(SidecarStamp::ofBytes({}, at(0, -500'000'000)).modified, -0.5);
}

TEST(FileIdentity, takesTheSizeAndTheModificationTimeRoundedDown) {
    TempDir dir;
    auto p = dir / "IMG_0001.JPG";
    test::writeText(p, "twelve bytes");
    struct Case {
        std::int64_t seconds;
        long nanoseconds;
        std::int64_t modified;
    };
    // Rounding goes down, not towards zero: 12.9 s gives 12, and -1 s plus half a second is -0.5
    // s, which gives -1 where truncation would give 0.
    for (const auto& c : {Case{12, 900'000'000, 12}, Case{-1, 500'000'000, -1}, Case{1700000000, 0, 1700000000}}) {
        setModified(p, c.seconds, c.nanoseconds);
        EXPECT_EQ(FileIdentity::read(p), (FileIdentity{12, c.modified}));
    }
    EXPECT_EQ(FileIdentity::forURL(p), FileIdentity::read(p));
    EXPECT_FALSE(FileIdentity::read(dir / "missing"));
}

TEST(FileIdentity, aSymbolicLinkAnswersForThePhotoItLeadsTo) {
    TempDir dir;
    test::writeText(dir / "photo.jpg", "abc");
    std::filesystem::create_symlink(dir / "photo.jpg", dir / "link.jpg");
    // The link's own size would be the length of its target path, not the 3 bytes of the photo, so
    // reading the link itself would not match.
    EXPECT_EQ(FileIdentity::read(dir / "link.jpg"), FileIdentity::read(dir / "photo.jpg"));
}

TEST(SidecarStamp, readTellsAMissingSidecarFromAnUnreadableOne) {
    TempDir dir;
    // A missing sidecar still yields a stamp, absent(), whose size of -1 no real file can have. An
    // empty optional is kept for something that exists but can't be read, such as the directory
    // below.
    EXPECT_EQ(SidecarStamp::read(dir / "IMG_1.xmp"), SidecarStamp::absent());
    EXPECT_EQ(SidecarStamp::absent(), (SidecarStamp{-1, "", 0}));
    EXPECT_FALSE(SidecarStamp::read(dir.path()));

    test::writeText(dir / "empty.xmp", "");
    setModified(dir / "empty.xmp", 1700000000, 250'000'000);
    // An empty sidecar differs from a missing one: its size is 0 and its hash is that of no bytes,
    // not the empty text.
    EXPECT_EQ(SidecarStamp::read(dir / "empty.xmp"), (SidecarStamp{0, "cbf29ce484222325", 1700000000.25}));

    test::writeText(dir / "IMG_2.xmp", "<x:xmpmeta/>");
    ::chmod((dir / "IMG_2.xmp").c_str(), 0600);
    auto path = dir / "IMG_2.xmp";
    // Root can read a file of mode 0600 that belongs to anyone, so the read has to run as another
    // user. The answer comes back as a number, 1 for a stamp and 0 for none.
    int rc = test::runAsNobody([&] { return SidecarStamp::read(path).has_value() ? 1 : 0; });
    EXPECT_EQ(rc, 0) << "a sidecar this user may not read has no stamp";
}

TEST(SidecarStamp, equalityHashingAndSameBytes) {
    auto a = SidecarStamp::ofBytes(bytesOf("xmp"), at(100));
    auto b = SidecarStamp::ofBytes(bytesOf("xmp"), at(200));
    EXPECT_NE(a, b);
    // sameBytes leaves the time out, so a file that was rewritten with the same content still
    // matches, while equality tells the two apart.
    EXPECT_TRUE(a.sameBytes(b));
    EXPECT_FALSE(a.sameBytes(SidecarStamp::ofBytes(bytesOf("xmq"), at(100))));

    // The two zeros compare equal but have different bit patterns. Equal stamps must hash alike,
    // so a hash taken over the raw bits would break the unordered set below.
    SidecarStamp zero{3, "abc", 0.0}, minusZero{3, "abc", -0.0};
    EXPECT_EQ(zero, minusZero);
    EXPECT_EQ(std::hash<SidecarStamp>{}(zero), std::hash<SidecarStamp>{}(minusZero));
    std::unordered_set<SidecarStamp> stamps{a, b, zero, minusZero};
    // Four go in and three remain: a, b and one of the two zeros.
    EXPECT_EQ(stamps.size(), 3u);

    std::unordered_set<FileIdentity> ids{{1, 2}, {1, 2}, {2, 1}};
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(a.modifiedDate(), at(100));
}

TEST(FileIdentity, jsonRoundTripsAndRefusesMissingKeysAndWrongKinds) {
    // The size is larger than 32 bits can hold and the time is negative, so a narrower or unsigned
    // type on either side would show up here.
    nlohmann::json j = FileIdentity{123456789012, -1};
    EXPECT_EQ(j, nlohmann::json::parse(R"({"size":123456789012,"modified":-1})"));
    EXPECT_EQ(j.get<FileIdentity>(), (FileIdentity{123456789012, -1}));

    nlohmann::json s = SidecarStamp{5, "89c4307b54596b7", 12.5};
    EXPECT_EQ(s, nlohmann::json::parse(R"({"size":5,"hash":"89c4307b54596b7","modified":12.5})"));
    EXPECT_EQ(s.get<SidecarStamp>(), (SidecarStamp{5, "89c4307b54596b7", 12.5}));
    // A whole number is accepted for the sidecar's time, although the field is a double.
    EXPECT_EQ(nlohmann::json::parse(R"({"size":5,"hash":"a","modified":12})").get<SidecarStamp>().modified, 12.0);

    // The library's own conversion would quietly turn 1.5 into 1 and 18446744073709551615 into -1,
    // so decoding has to check the kind and range of a number before taking it.
    for (const char* bad :
         {R"({"size":12})", R"({"modified":12})", R"({"size":"12","modified":1})", R"({"size":12,"modified":1.5})",
          R"({"size":18446744073709551615,"modified":1})", R"([12,1])", "null"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<FileIdentity>(), nlohmann::json::exception) << bad;
    }
    // Each key is left out once and each is given once with the wrong kind. The size must be whole
    // here too, though the time may have a fraction.
    for (const char* bad : {R"({"size":1,"hash":"a"})", R"({"size":1,"modified":1})", R"({"hash":"a","modified":1})",
                            R"({"size":1,"hash":7,"modified":1})", R"({"size":1,"hash":"a","modified":"1"})",
                            R"({"size":1.5,"hash":"a","modified":1})"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<SidecarStamp>(), nlohmann::json::exception) << bad;
    }
}

}  // namespace
}  // namespace varnelt
