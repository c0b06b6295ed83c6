// The in-file credit write on any bytes: where it may write, the image data, the EXIF rights
// values, a write and its undo in memory, the same write reading a file made of the input, and
// the read of that file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "photo_file/embedded_iptc.hpp"
#include "photo_file/legacy_rights.hpp"
#include "photo_file/photo_file_error.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnelt;

// One folder per process, removed when the process ends normally. Never destroyed, so that the
// exit handler can still use it.
const fs::path& folder() {
    static const fs::path* path = [] {
        std::string pattern = (fs::temp_directory_path() / "varnelt-fuzz-embedded-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return new fs::path(pattern);
    }();
    static const bool cleanup = [] {
        return std::atexit([] {
                   std::error_code ec;
                   fs::remove_all(*path, ec);
               }) == 0;
    }();
    (void)cleanup;
    return *path;
}

void inMemory(std::span<const std::uint8_t> input) {
    for (const char* name : {"a.jpg", "a.tif", "a.NEF"}) (void)EmbeddedState::writability(input, name);
    try {
        auto blocks = EmbeddedState::imageData(input);
        (void)EmbeddedState::sameImageData(blocks, blocks);
    } catch (const PhotoFileError&) {}
    try {
        const std::uint16_t tags[] = {LegacyRights::kArtistTag, LegacyRights::kCopyrightTag};
        auto saved = LegacyRights::exifSnapshot(input, tags);
        for (const auto& v : saved) (void)LegacyRights::exifText(v.bytes);
        std::vector<std::uint8_t> photo(input.begin(), input.end());
        (void)LegacyRights::writeExifStrings(
            {{LegacyRights::kArtistTag, "Anna Rossì"}, {LegacyRights::kCopyrightTag, "©"}}, photo);
        if (photo.size() != input.size()) std::abort();  // never moves a byte
        LegacyRights::restoreExif(saved, photo);
    } catch (const PhotoFileError&) {}
}

std::optional<PhotoFileError> failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const PhotoFileError& e) { return e; }
    return std::nullopt;
}

// On a canvas that knows the whole written file, an undo by values is the same undo.
void restoreOnCanvas(const EmbeddedSnapshot& snapshot, const IPTCPatch& patch, std::span<const std::uint8_t> written,
                     const char* name) {
    auto byValues = snapshot;
    byValues.exact.reset();
    std::optional<EmbeddedIPTC::detail::PreparedRestore> inMemory, onCanvas;
    const auto memoryFailure =
        failureOf([&] { inMemory = EmbeddedIPTC::detail::prepareRestore(byValues, patch, written, name); });
    std::vector<std::uint8_t> room;
    const ByteRange all{0, static_cast<std::int64_t>(written.size())};
    EmbeddedIPTC::detail::TIFFCanvas canvas{{&all, 1}, [&](std::int64_t length) {
                                                room.assign(static_cast<std::size_t>(length), 0);
                                                return std::span<std::uint8_t>(room);
                                            }};
    canvas.isWritten = [](const EmbeddedSnapshot::ExactUndo&) { return false; };
    const auto canvasFailure =
        failureOf([&] { onCanvas = EmbeddedIPTC::detail::prepareRestore(snapshot, patch, written, name, &canvas); });
    if (memoryFailure != canvasFailure || inMemory.has_value() != onCanvas.has_value()) std::abort();
    if (onCanvas && !onCanvas->canvas.empty() && !std::ranges::equal(onCanvas->canvas, inMemory->bytes)) std::abort();
}

// The write as it reads the file (a JPEG's head walked segment by segment, a TIFF's directories
// and values), stopped when it would tell the journal: it must record what the write of the
// whole bytes in memory records.
void fromFile(std::span<const std::uint8_t> input, const char* name, const IPTCPatch& patch,
              const EmbeddedIPTC::Written& inMemory) {
    const fs::path photo = folder() / name;
    {
        std::ofstream out(photo, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    struct Stop {};
    std::optional<EmbeddedIPTC::Written> seen;
    try {
        (void)EmbeddedIPTC::write(patch, Instant{}, photo, [&](const EmbeddedIPTC::Written& written) {
            seen = written;
            throw Stop{};
        });
    } catch (const Stop&) {
    } catch (const PhotoFileError&) {}
    if (seen && *seen != inMemory) std::abort();
}

// Write and undo in memory, each checked as the safe replacement would check it.
void writeAndRestore(std::span<const std::uint8_t> input, const char* name) {
    const IPTCPatch patch({{IPTCField::creator, "Anna Rossì; Bruno Verdi"},
                           {IPTCField::copyright, "© Anna"},
                           {IPTCField::caption, "Porto 🌅 " + std::string(2000, 'c')},
                           {IPTCField::city, ""}},
                          {"mare", "città"}, {"barca"});
    try {
        auto prepared = EmbeddedIPTC::detail::prepareWrite(patch, Instant{}, input, name);
        if (!prepared) return;
        // On a canvas that knows the whole file, a TIFF's write is the same write.
        std::vector<std::uint8_t> room;
        const ByteRange all{0, static_cast<std::int64_t>(input.size())};
        const EmbeddedIPTC::detail::TIFFCanvas canvas{{&all, 1}, [&](std::int64_t length) {
                                                          room.assign(static_cast<std::size_t>(length), 0);
                                                          return std::span<std::uint8_t>(room);
                                                      }};
        auto onCanvas = EmbeddedIPTC::detail::prepareWrite(patch, Instant{}, input, name, &canvas);
        if (!onCanvas) std::abort();
        if (!onCanvas->canvas.empty()) {
            onCanvas->written.before.exact->written = prepared->written.before.exact->written;
            if (!std::ranges::equal(onCanvas->canvas, prepared->bytes) || onCanvas->written != prepared->written)
                std::abort();
        }
        fromFile(input, name, patch, prepared->written);
        prepared->check.imageData = EmbeddedState::imageData(input);
        try {
            EmbeddedIPTC::verifyWrite(prepared->check, prepared->bytes);
        } catch (const PhotoFileError&) {
            return;  // the replacement would put the original back
        }
        auto snapshot = prepared->written.before;
        restoreOnCanvas(snapshot, patch, prepared->bytes, name);
        auto restored = EmbeddedIPTC::detail::prepareRestore(snapshot, patch, prepared->bytes, name);
        if (!restored) return;
        restored->check.imageData = EmbeddedState::imageData(prepared->bytes);
        EmbeddedIPTC::verifyRestore(restored->check, restored->bytes);
    } catch (const PhotoFileError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    inMemory(input);
    writeAndRestore(input, "photo.jpg");
    writeAndRestore(input, "photo.tif");

    // The head-based read goes through a file.
    const fs::path photo = folder() / "photo.tif";
    {
        std::ofstream out(photo, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        (void)EmbeddedIPTC::read(photo);
    } catch (const PhotoFileError&) {
    } catch (const fs::filesystem_error&) {}
    return 0;
}
