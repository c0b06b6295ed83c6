#pragma once
// Just enough of a photo file to read its metadata, in 64 KiB blocks: only the blocks that hold
// a JPEG's segments, or a large file's headers, directories and XMP packet. Other small files
// are read whole.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "photo_file/bytes.hpp"
#include "platform/tiff_rows.hpp"  // ByteSource

namespace varnelt::FileHead {

inline constexpr std::int64_t kBlockSize = 65'536;
// The limit every caller passes: files up to 512 KiB are read in one go.
inline constexpr std::int64_t kDefaultLimit = 524'288;

struct Loaded {
    // The whole file when it is at most the limit and no JPEG; otherwise a view of the file's
    // full length in which the blocks read hold the file's bytes and every other byte is zero.
    // The bytes live in a buffer the thread uses again once every copy of this is gone; the
    // unread part costs no memory: it is backed by untouched anonymous pages.
    Bytes data;
    // Bytes read for a whole read; 65,536 per block read otherwise.
    std::int64_t loadedBytes = 0;
};

// Throws std::filesystem::filesystem_error for a file that cannot be opened, sized or read,
// and for memory that cannot be mapped. The walks themselves never throw: a structure that
// makes no sense just ends them.
Loaded load(const std::filesystem::path& file, std::int64_t limit);

// The directories of a TIFF and every value they point to, from the open file of `size` bytes,
// for a write that changes a few of them and copies the rest from the file: the image data the
// values point to is not read. `data` has the file's full length and reads as zeros outside
// `read` (the ranges read, in order, whole blocks but never past the end). Absent for a file
// that is no TIFF. Throws as load() does; the walk itself never throws.
struct Directories {
    Bytes data;
    std::vector<ByteRange> read;
};
std::optional<Directories> loadDirectories(int fd, std::int64_t size, const std::filesystem::path& file);
// The same from a file put together elsewhere (a new file before it is written); `file` names it
// in errors, which a negative read of the source raises with errno.
std::optional<Directories> loadDirectories(const detail::ByteSource& source, const std::filesystem::path& file);

// Zero-filled memory that costs nothing until written: the kernel hands out a page when it is
// first written (reading an untouched one gives zeros for free). data is null when the mapping
// failed.
class ZeroPages {
public:
    explicit ZeroPages(std::size_t bytes);
    ~ZeroPages();
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// At most this many blocks start a read (about 32 MiB), and at most this many directories are
// walked, so damaged files stay cheap.
inline constexpr std::size_t kMaxBlocks = 512;
inline constexpr std::size_t kMaxIFDs = 64;

}  // namespace varnelt::FileHead
