#pragma once
// What an in-file metadata write reads of a photo, and the new file it makes of it without a
// whole-file copy: a JPEG's head up to its first start of scan (the image data after it is
// copied from the original by the safe replacement and compared with it there), a TIFF's
// directories and values (its new file built on a canvas of the new length where those are
// known; the rest is copied from the original, the changed bytes written over it and the new
// ones appended), or the whole file for anything else. The credit write, its undo and the marks
// rewrite share it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "photo_file/bytes.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/safe_replace.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_ops.hpp"
#include "platform/tiff_rows.hpp"

namespace varnelt::HeadWrite {

// A JPEG's bytes before its first start of scan and the identity of the file they came from.
struct JPEGHead {
    std::vector<std::uint8_t> bytes;
    fileops::OnDiskIdentity identity;
};
// Reads a JPEG up to its first start of scan, in 64 KiB steps, however many segments come
// before it: memory follows the metadata the file holds, and a sparse file stops the walk at its
// first zero. Absent when the file is no JPEG or the walk finds no start of scan: then the file
// is handled whole. Throws notRegularFile for a link, a folder or anything else that is not a
// regular file, unsafe for a file that ends in an AFCP trailer (its absolute offsets would point
// elsewhere after a write), std::filesystem::filesystem_error when it cannot be read.
std::optional<JPEGHead> readJPEGHead(const std::filesystem::path& photo);

// A TIFF as a write reads it: its directories and values only, from the file kept open.
struct TIFFDirectories {
    fileops::FileDescriptor fd;
    std::int64_t size = 0;
    FileHead::Directories read;
};
// Absent when the file is no TIFF; throws as readJPEGHead.
std::optional<TIFFDirectories> readTIFFDirectories(const std::filesystem::path& photo,
                                                   fileops::OnDiskIdentity& identity);

// Up to count bytes at offset of the open file; fewer only at its end, negative on failure.
std::int64_t readAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count);

// The new TIFF as the changes written over the original and the bytes appended to it; runs
// of changed bytes a few apart are written as one.
std::vector<SafeReplace::NewFile::Overwrite> overwritesOf(std::span<const std::uint8_t> original,
                                                          std::span<const std::uint8_t> canvas,
                                                          std::span<const ByteRange> known);

// Room for a TIFF's new file of `length` bytes in `room`: zero pages, which cost only what is
// written. Throws bad_alloc.
std::span<std::uint8_t> zeroCanvas(std::unique_ptr<FileHead::ZeroPages>& room, std::int64_t length);

// A photo as a rewrite reads it, and the new file made of it.
struct Original {
    fileops::OnDiskIdentity identity;
    std::vector<std::uint8_t> bytes;       // a JPEG's head or the whole file; empty for a TIFF
    std::optional<std::int64_t> tailFrom;  // a JPEG's image data, copied from the file itself
    std::optional<TIFFDirectories> tiff;

    // A TIFF's new file, once made: right where the original is known and in what is appended.
    std::span<std::uint8_t> canvas;
    std::unique_ptr<FileHead::ZeroPages> room;
    // The canvas's changes to the original, once found (changes()).
    std::vector<SafeReplace::NewFile::Overwrite> overwrites;

    // What the walkers look at: the head, the whole file, or a TIFF's full length reading as
    // zeros where it was not read.
    std::span<const std::uint8_t> bytesRead() const {
        return tiff ? tiff->read.data.data() : std::span<const std::uint8_t>(bytes);
    }
    std::span<const ByteRange> known() const {
        return tiff ? std::span<const ByteRange>(tiff->read.read) : std::span<const ByteRange>{};
    }
    // A TIFF's canvas of `length` bytes holding what was read of the original.
    std::span<std::uint8_t> makeCanvas(std::int64_t length);
    // True when the canvas has the original's length and its bytes where the original is known.
    bool canvasUnchanged() const;
    void changes() { overwrites = overwritesOf(bytesRead(), canvas, known()); }
    // The new file: for a TIFF the changes over the original and the canvas's appended bytes,
    // otherwise `newBytes` followed by the original from tailFrom.
    SafeReplace::NewFile newFile(std::span<const std::uint8_t> newBytes) const;
    // A TIFF's original and new file as the decoder reads them, while this lives.
    detail::ByteSource originalTIFF() const;
    detail::ByteSource newTIFF() const;
};

// A JPEG's head, a TIFF's directories and values, or the whole file (SafeReplace::readPhoto).
// Throws as readJPEGHead.
Original read(const std::filesystem::path& photo);

}  // namespace varnelt::HeadWrite
