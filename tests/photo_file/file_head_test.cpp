/*
 * Checks that FileHead reads just the parts of a photo that hold its metadata, yet returns data as
 * long as the file, with zeros where nothing was read. The tests write JPEG, TIFF and PNG files,
 * load them, and compare the loaded part with the original bytes. Image data made of non-zero
 * noise shows whether a part was read, and loadedBytes tells how many blocks it took. The JPEG,
 * TIFF and XMP parsers then run on the partial data, which must serve them like the whole file.
 * The last tests cover unreadable files and the memory a load may use.
 */
#include "photo_file/file_head.hpp"

#include <fstream>
#include <random>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "builders.hpp"
#include "photo_file/embedded_xmp.hpp"
#include "photo_file/jpeg_segments.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/file_descriptor.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

using test::ByteVector;
using test::TiffWriter;
constexpr std::int64_t kBlock = FileHead::kBlockSize;

// The same seed gives the same bytes, so callers pass different seeds where two stretches must not
// look alike.
ByteVector noise(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    ByteVector out(n);
    for (auto& b : out) b = std::uint8_t(rng() % 255 + 1);  // never zero, so unread parts show
    return out;
}

// Writes the pieces at their offsets into a file of the given length; the rest is a hole.
void writeSparse(const std::filesystem::path& p, std::int64_t length,
                 const std::vector<std::pair<std::int64_t, ByteVector>>& pieces) {
    {
        // The inner scope closes the stream, and so flushes it, before the file is resized.
        // Seeking past the end leaves a gap that reads as zeros.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        for (const auto& [at, bytes] : pieces) {
            out.seekp(at);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // This sets the final length in both directions: a piece reaching past it would be cut off.
    std::filesystem::resize_file(p, static_cast<std::uintmax_t>(length));
}

// An empty span also counts as all zero, so callers check the data's length separately.
bool allZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(FileHead, readsASmallFileWholeUpToTheLimit) {
    test::TempDir dir;
    // This is 512 KiB to the byte; the next test goes one byte above it.
    auto bytes = noise(524'288);
    bytes[0] = 0xFF;
    test::writeBytes(dir / "exact.jpg", bytes);
    auto head = FileHead::load(dir / "exact.jpg", FileHead::kDefaultLimit);
    EXPECT_EQ(head.loadedBytes, 524'288);
    EXPECT_EQ(head.data.toVector(), bytes);

    // An empty file is not an error: it loads as empty data with nothing read.
    test::writeBytes(dir / "empty.jpg", {});
    auto empty = FileHead::load(dir / "empty.jpg", FileHead::kDefaultLimit);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(empty.loadedBytes, 0);
}

TEST(FileHead, readsTheSegmentsOfALargeJPEGButNotItsImageData) {
    test::TempDir dir;
    // Segments up to SOS span blocks 0 and 1; the scan data fills the rest.
    auto data = test::jpeg({{0xE0, test::jfifPayload()},
                            {0xE1, test::withSignature(JPEGSegments::xmpSignature, test::packet("<dc:x/>", 2000))},
                            {0xE2, noise(60'000, 1)},
                            {0xE2, noise(20'000, 2)}},
                           false);
    // The data ends here without a scan, so its size is the offset at which the SOS marker is
    // added next.
    const auto sos = static_cast<std::int64_t>(data.size());
    // The SOS length of 8 counts its own two bytes and the six after them.
    ByteVector scan = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0};
    data.insert(data.end(), scan.begin(), scan.end());
    // The noise fills the file up to 524,289 bytes, one more than the small file above.
    auto image = noise(524'289 - data.size(), 3);
    data.insert(data.end(), image.begin(), image.end());
    ASSERT_EQ(data.size(), 524'289u);
    test::writeBytes(dir / "big.jpg", data);

    auto head = FileHead::load(dir / "big.jpg", FileHead::kDefaultLimit);
    ASSERT_EQ(head.data.count(), 524'289);
    EXPECT_EQ(head.loadedBytes, 2 * kBlock);
    auto view = head.data.data();
    // The comparison stops at SOS, but the loaded blocks also hold the start of the scan, since
    // whole blocks are read.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + sos, view.begin()));
    EXPECT_TRUE(allZero(view.subspan(2 * kBlock)));
    EXPECT_EQ(JPEGSegments::parse(head.data).size(), 4u);
    EXPECT_EQ(embeddedXMP(head.data), test::packet("<dc:x/>", 2000));
}

// A JPEG of the given length whose segments fill the first `headBlocks` blocks, then noise.
ByteVector jpegWithHead(int headBlocks, std::size_t length, unsigned seed) {
    // With headBlocks at 0 only the APP0 segment comes before the scan. Each further segment takes
    // 60,004 bytes with its marker and length, so one of them puts SOS at 2 + 18 + 60,004 =
    // 60,024.
    std::vector<test::JpegSegmentSpec> segments = {{0xE0, test::jfifPayload()}};
    for (int b = 0; b < headBlocks; ++b) segments.push_back({0xE2, noise(60'000, seed + unsigned(b))});
    auto data = test::jpeg(segments, false);
    ByteVector scan = {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0};
    data.insert(data.end(), scan.begin(), scan.end());
    // The length must be at least that of the head built so far, because the subtraction is
    // unsigned and would wrap to a huge count.
    auto image = noise(length - data.size(), seed + 100);
    data.insert(data.end(), image.begin(), image.end());
    return data;
}

TEST(FileHead, readsOnlyTheSegmentsOfASmallJPEG) {
    test::TempDir dir;
    const auto data = jpegWithHead(1, 300'000, 1);
    test::writeBytes(dir / "small.jpg", data);
    auto head = FileHead::load(dir / "small.jpg", FileHead::kDefaultLimit);
    ASSERT_EQ(head.data.count(), 300'000);
    // SOS lies at 60,024, inside the first block, so no second read is needed even though the file
    // is small.
    EXPECT_EQ(head.loadedBytes, kBlock);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + kBlock, head.data.data().begin()));
    EXPECT_TRUE(allZero(head.data.data().subspan(kBlock)));
    EXPECT_EQ(JPEGSegments::parse(head.data).size(), 2u);
}

TEST(FileHead, leavesNothingOfTheLastPhotoInTheNextAndNeverChangesHeldBytes) {
    test::TempDir dir;
    // The second photo's head is shorter than the first's, and its file longer.
    const auto first = jpegWithHead(3, 600'000, 1), second = jpegWithHead(0, 700'000, 2);
    test::writeBytes(dir / "a.jpg", first);
    test::writeBytes(dir / "b.jpg", second);
    // Takes loadedBytes as the length of a prefix, which holds for these JPEGs because their
    // blocks are read in a row from the start.
    const auto expectHead = [](const FileHead::Loaded& head, const ByteVector& file) {
        const auto view = head.data.data();
        ASSERT_EQ(view.size(), file.size());
        const auto read = static_cast<std::size_t>(head.loadedBytes);
        EXPECT_TRUE(std::equal(view.begin(), view.begin() + std::ptrdiff_t(read), file.begin()));
        EXPECT_TRUE(allZero(view.subspan(read)));
    };
    { expectHead(FileHead::load(dir / "a.jpg", FileHead::kDefaultLimit), first); }
    // The first head has been released by now. If its memory is used again, bytes of its
    // 180,032-byte head would show up beyond the single block read here.
    auto held = FileHead::load(dir / "b.jpg", FileHead::kDefaultLimit);
    expectHead(held, second);
    EXPECT_EQ(held.loadedBytes, kBlock);
    // Loaded while the earlier head is still held: each keeps its own bytes.
    auto again = FileHead::load(dir / "a.jpg", FileHead::kDefaultLimit);
    expectHead(again, first);
    // Checking the held head a second time shows that the later load did not write into its bytes.
    expectHead(held, second);
}

TEST(FileHead, readsTheBlocksOfATIFFDirectoryAtTheEndOfALargeFile) {
    test::TempDir dir;
    const std::int64_t length = 100'000'000;
    // IFD0 and its XMP sit in the last 100 KB; block 0 holds only the header.
    TiffWriter w;
    const auto packet = test::packet("<dc:x>" + std::string(70'000, 'x') + "</dc:x>");
    const std::uint32_t ifdAt = static_cast<std::uint32_t>(length - 100'000);
    w.setFirstIFD(ifdAt);
    // This writer stands for the part of the file that starts at ifdAt, so the offsets it records
    // are already those of the whole file.
    auto table = TiffWriter::piece(false, ifdAt);
    table.ifd({table.shortTag(256, {64}), TiffWriter::bytesTag(700, packet)});
    const ByteVector& ifd = table.data;
    writeSparse(dir / "big.tif", length, {{0, w.data}, {ifdAt, ifd}});

    auto head = FileHead::load(dir / "big.tif", FileHead::kDefaultLimit);
    ASSERT_EQ(head.data.count(), length);
    // Block 0, then the blocks from IFD0 through the end of the packet.
    const std::int64_t first = ifdAt / kBlock, last = (ifdAt + static_cast<std::int64_t>(ifd.size()) - 1) / kBlock;
    // The 1 is the header's block; last - first + 1 counts the directory's blocks with both ends
    // included.
    EXPECT_EQ(head.loadedBytes, kBlock * (1 + last - first + 1));
    TIFFStructure tiff(head.data, 0);
    EXPECT_EQ(tiff.ifds[0].offset, ifdAt);
    EXPECT_EQ(embeddedXMP(head.data), packet);
}

// What a write of a TIFF reads: every directory and every value they point to, wherever it
// lies, so that the directories parse as in the whole file; never the image data.
TEST(FileHead, readsEveryDirectoryAndValueOfATIFFButNotItsImageData) {
    test::TempDir dir;
    const auto path = dir / "far.tif";
    const std::int64_t length = 5'000'000;
    // The offsets lie far apart, so each value needs a read of its own and the strip sits between
    // the header and the Artist text.
    const std::uint32_t stripAt = 300'000, artistAt = 2'000'000, exifAt = 3'000'000, noteAt = 4'000'000;
    const ByteVector strip = noise(300'000), note = noise(5'000, 9);
    TiffWriter w;
    auto ifd0 = w.ifd({w.shortTag(256, {100}),
                       w.longTag(273, {stripAt}),
                       w.longTag(279, {300'000}),
                       {315, 2, 12, {0, 0, 0, 0, 0}},
                       w.longTag(34665, {exifAt})});
    w.setFirstIFD(ifd0.offset);
    // Entry 3 is tag 315, the Artist, which claims 12 bytes. Its value field, 8 bytes into the
    // entry, is pointed at the text placed at 2,000,000.
    w.set32(ifd0.entryAt[3] + 8, artistAt);
    auto exif = TiffWriter::piece(false, exifAt);
    auto exifIFD = exif.ifd({{37500, 7, 5'000, {0, 0, 0, 0, 0}}});
    // The 5,000-byte note is likewise moved away from the Exif directory that names it.
    exif.set32(exifIFD.entryAt[0] + 8, noteAt);
    writeSparse(path, length,
                {{0, w.data},
                 {stripAt, strip},
                 {artistAt, test::bytesOf(std::string("Old artist\0\0", 12))},
                 {exifAt, exif.data},
                 {noteAt, note}});
    const auto whole = test::readBytes(path);

    auto fd = fileops::openFile(path, O_RDONLY | O_CLOEXEC);
    auto read = FileHead::loadDirectories(fd.get(), length, path);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->data.count(), length);
    // Parsing the whole file gives the expected result, so a directory or value missed by the
    // partial read would show as a difference.
    const TIFFStructure got(read->data, 0), expected(Bytes(whole), 0);
    EXPECT_EQ(got.ifds, expected.ifds);
    EXPECT_EQ(got.imageDataRanges(), expected.imageDataRanges());
    for (std::int64_t at : {std::int64_t{artistAt}, std::int64_t{noteAt}})
        EXPECT_TRUE(std::equal(whole.begin() + at, whole.begin() + at + 12, read->data.data().begin() + at));
    // The strip is noise without zero bytes, so zeros here prove that it was not read.
    EXPECT_TRUE(allZero(read->data.data().subspan(stripAt, strip.size())));
    std::int64_t total = 0;
    for (const auto& r : read->read) total += r.length();
    EXPECT_EQ(total, 4 * kBlock);  // the header's, the Artist's, the Exif directory's, the note's

    writeSparse(dir / "big.png", length, {{0, test::pngSignature()}});
    auto png = fileops::openFile(dir / "big.png", O_RDONLY | O_CLOEXEC);
    // For a file that is not a TIFF the result is empty, and no exception is thrown.
    EXPECT_FALSE(FileHead::loadDirectories(png.get(), length, dir / "big.png"));
}

TEST(FileHead, readsOnlyTheFirstBlockOfOtherLargeFiles) {
    test::TempDir dir;
    auto data = test::concat(
        {test::pngSignature(), test::pngChunk("IHDR", ByteVector(13, 1)), test::pngChunk("IDAT", noise(700'000))});
    test::writeBytes(dir / "big.png", data);
    auto head = FileHead::load(dir / "big.png", FileHead::kDefaultLimit);
    // The IDAT chunk alone holds 700,000 bytes, yet neither it nor the file's length leads to
    // another read.
    EXPECT_EQ(head.loadedBytes, kBlock);
    EXPECT_EQ(head.data.count(), static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(allZero(head.data.data().subspan(kBlock)));
}

TEST(FileHead, endsALoopingDirectoryChain) {
    test::TempDir dir;
    TiffWriter w(true);
    auto ifd0 = w.ifd({w.shortTag(256, {64})});
    auto ifd1 = w.ifd({w.shortTag(256, {32})}, ifd0.offset);
    // The first directory can be linked to the second only once that one has an offset. The chain
    // then runs ifd0, ifd1, ifd0 and so on, and a walk must stop when it meets an offset again.
    w.set32(ifd0.nextAt, ifd1.offset);
    w.setFirstIFD(ifd0.offset);
    writeSparse(dir / "loop.tif", 2'000'000, {{0, w.data}});
    auto head = FileHead::load(dir / "loop.tif", FileHead::kDefaultLimit);
    EXPECT_EQ(head.loadedBytes, kBlock);
    EXPECT_EQ(TIFFStructure(head.data, 0).ifds.size(), 2u);
}

TEST(FileHead, leavesAnXMPValueOfFortyMegabytesUnread) {
    test::TempDir dir;
    const std::int64_t length = 50'000'000;
    TiffWriter w;
    auto placed = w.ifd({w.shortTag(256, {64}), {700, 1, 40 * 1024 * 1024, test::bytesOf("<x:x")}});
    w.setFirstIFD(placed.offset);
    // The claimed value runs from 1,000,000 to 42,943,040, inside the 50,000,000-byte file, so it
    // is refused for its size and not for passing the end.
    w.set32(placed.entryAt[1] + 8, 1'000'000);
    writeSparse(dir / "claim.tif", length, {{0, w.data}, {1'000'000, test::bytesOf("<x:xmpmeta>")}});
    auto head = FileHead::load(dir / "claim.tif", FileHead::kDefaultLimit);
    EXPECT_EQ(head.loadedBytes, kBlock);
    TIFFStructure tiff(head.data, 0);
    // A packet of that size is no real file's: it is refused before its text is looked at.
    try {
        (void)embeddedXMP(head.data);
        ADD_FAILURE() << "a 40 MB packet was taken";
    } catch (const PhotoFileError& e) { EXPECT_EQ(e, PhotoFileError::malformed("pacchetto XMP troppo grande")); }
    EXPECT_EQ(head.loadedBytes, kBlock);
}

TEST(FileHead, failsForFilesItCannotRead) {
    test::TempDir dir;
    EXPECT_THROW(FileHead::load(dir / "missing.jpg", FileHead::kDefaultLimit), std::filesystem::filesystem_error);
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so a load that
    // did so would hang instead of throwing.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
    EXPECT_THROW(FileHead::load(dir / "pipe.jpg", FileHead::kDefaultLimit), std::filesystem::filesystem_error);
    EXPECT_THROW(FileHead::load(dir.path(), FileHead::kDefaultLimit), std::filesystem::filesystem_error);

    test::writeBytes(dir / "locked.jpg", {0xFF, 0xD8, 0xFF});
    ::chmod((dir / "locked.jpg").c_str(), 0);
    auto path = dir / "locked.jpg";
    // Root may read a file whatever its mode bits say, so the load runs as another user. The
    // result is 0 for a permission error, 1 if the load succeeds and 2 for another filesystem
    // error.
    int rc = test::runAsNobody([&] {
        try {
            FileHead::load(path, FileHead::kDefaultLimit);
            return 1;
        } catch (const std::filesystem::filesystem_error& e) {
            return e.code() == std::errc::permission_denied ? 0 : 2;
        }
    });
    EXPECT_EQ(rc, 0);
}

// Returns the number from one line of the process status, or -1 when the field is absent. The
// colon in the prefix keeps a longer field name from matching, and stoll skips the blanks and
// stops at the unit, so "VmRSS:  1234 kB" gives 1234.
std::int64_t statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    return -1;
}
std::int64_t residentKilobytes() { return statusKilobytes("VmRSS"); }

TEST(FileHead, loadsTheHeadOfAGigabyteFileWithoutItsSizeInMemory) {
    test::TempDir dir;
    TiffWriter w;
    // The directory, its strip tags and the small packet all fit in block 0, so one block is
    // enough for the later checks.
    auto placed = w.ifd({w.shortTag(256, {64}), w.longTag(273, {65536}), w.longTag(279, {4096}),
                         TiffWriter::bytesTag(700, test::packet("<dc:x/>"))});
    w.setFirstIFD(placed.offset);
    writeSparse(dir / "huge.tif", 1LL << 30, {{0, w.data}});

    // Both limits below are measured from this figure, so the second covers the load and the walk
    // together. 40 * 1024 KiB is 40 MiB, far below the gigabyte that the data spans.
    const auto before = residentKilobytes();
    auto head = FileHead::load(dir / "huge.tif", FileHead::kDefaultLimit);
    const auto after = residentKilobytes();
    ASSERT_EQ(head.data.count(), 1LL << 30);
    EXPECT_EQ(head.loadedBytes, kBlock);
    EXPECT_LT(after - before, 40 * 1024) << "resident memory grew by " << (after - before) << " KiB";
    EXPECT_EQ(embeddedXMP(head.data), test::packet("<dc:x/>"));
    // Walking the structure and its image ranges over the zero pages stays cheap too.
    TIFFStructure tiff(head.data, 0);
    EXPECT_EQ(tiff.imageDataRanges().size(), 1u);
    EXPECT_LT(residentKilobytes() - before, 40 * 1024);
}

TEST(FileHead, turnsMemoryThatCannotBeMappedIntoTheLoadsError) {
    test::TempDir dir;
    TiffWriter w;
    w.setFirstIFD(w.ifd({w.shortTag(256, {64})}).offset);
    writeSparse(dir / "huge.tif", 1LL << 30, {{0, w.data}});
    auto path = dir / "huge.tif";
    // In a child whose address space has no room left for a gigabyte.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on the paths below, so it runs no destructors or exit
    // handlers on its copy of the test's state.
    if (pid == 0) {
        rlimit limit{};
        // The limit is the present address space plus 256 MiB, converted from KiB to bytes. Small
        // allocations still succeed, but a 1 GiB mapping cannot.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(statusKilobytes("VmSize") + 256 * 1024) * 1024;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        try {
            FileHead::load(path, FileHead::kDefaultLimit);
            ::_exit(1);
        } catch (const std::filesystem::filesystem_error& e) {
            ::_exit(e.code() == std::errc::not_enough_memory ? 0 : 2);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code to read. Otherwise 0 means the expected error, 1
    // a load that succeeded, 2 another filesystem error and 3 a limit that could not be set.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace varnelt
