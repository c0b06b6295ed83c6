#include "photo_file/file_head.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "photo_file/photo_format.hpp"
#include "photo_file/tiff_structure.hpp"
#include "platform/file_descriptor.hpp"

namespace varnelt::FileHead {

ZeroPages::ZeroPages(std::size_t bytes) : size_(bytes) {
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) data_ = static_cast<std::uint8_t*>(p);
}

ZeroPages::~ZeroPages() {
    if (data_) ::munmap(data_, size_);
}

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& file, int error) {
    throw std::filesystem::filesystem_error(what, file, std::error_code(error, std::generic_category()));
}

// Reads up to count bytes at offset; fewer only at the end of the file.
std::int64_t readAt(int fd, std::uint8_t* into, std::int64_t count, std::int64_t offset,
                    const std::filesystem::path& file) {
    std::int64_t done = 0;
    while (done < count) {
        ssize_t n = fileops::retryOnEINTR(
            [&] { return ::pread(fd, into + done, static_cast<std::size_t>(count - done), offset + done); });
        if (n < 0) fail("cannot read the file", file, errno);
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Zero pages that the kernel hands out only when written: a file of gigabytes costs only the
// blocks actually read. One region per thread serves photo after photo, so that a folder costs
// no mapping, no page faults and no zero-filling per photo: only the blocks a photo leaves
// unread that the last one wrote are cleared.
struct Region {
    ZeroPages pages;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::atomic<bool> leased{false};
    std::set<std::int64_t> dirty;  // blocks that may hold bytes of an earlier photo

    explicit Region(std::size_t bytes) : pages(bytes), data(pages.data()), size(bytes) {}

    void markDirty(std::int64_t from, std::int64_t to) {
        for (std::int64_t b = from / kBlockSize; b * kBlockSize < to; ++b) dirty.insert(b);
    }

    // Clears the dirty blocks below `end` that this photo did not read. Far blocks go back to
    // the kernel, so that what stays resident is bounded by the heads of one photo.
    void clearStale(const std::set<std::int64_t>& loaded, std::int64_t end) {
        constexpr std::int64_t kKeptBlocks = 16;
        for (auto b = dirty.begin(); b != dirty.end();) {
            const std::int64_t from = *b * kBlockSize;
            if (loaded.count(*b) || from >= end) {
                ++b;
                continue;
            }
            if (*b < kKeptBlocks) std::memset(data + from, 0, static_cast<std::size_t>(kBlockSize));
            else ::madvise(data + from, static_cast<std::size_t>(kBlockSize), MADV_DONTNEED);
            b = dirty.erase(b);
        }
        dirty.insert(loaded.begin(), loaded.end());
    }
};

// What the returned bytes hold on to: the region stays this thread's, to be used again once the
// caller lets go of it.
struct Lease {
    std::shared_ptr<Region> region;
    explicit Lease(std::shared_ptr<Region> r) : region(std::move(r)) {
        region->leased.store(true, std::memory_order_relaxed);
    }
    ~Lease() { region->leased.store(false, std::memory_order_release); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};

// A region of at least `bytes` that no caller holds. Regions for files of more than this are not
// kept: such files are rare, and a thread should not hold gigabytes of address space for them.
constexpr std::size_t kMaxKeptRegion = 256 * 1024 * 1024;

std::shared_ptr<Lease> leaseRegion(std::int64_t bytes, const std::filesystem::path& file) {
    thread_local std::shared_ptr<Region> current;
    const auto wanted = std::max(static_cast<std::size_t>(bytes), static_cast<std::size_t>(kDefaultLimit));
    if (wanted > kMaxKeptRegion) {
        auto region = std::make_shared<Region>(wanted);
        if (!region->data) fail("not enough memory for the file", file, errno);
        return std::make_shared<Lease>(std::move(region));
    }
    if (!current || current->leased.load(std::memory_order_acquire) || current->size < wanted) {
        // Grown in steps, so that a folder of growing files maps a few times, not once per photo.
        const std::size_t grown =
            current && current->size < wanted ? std::min(std::max(wanted, 2 * current->size), kMaxKeptRegion) : wanted;
        auto region = std::make_shared<Region>(grown);
        if (!region->data) fail("not enough memory for the file", file, errno);
        current = std::move(region);
    }
    return std::make_shared<Lease>(current);
}

// Reads as readAt() above from a source that is not an open file.
std::int64_t readAt(const detail::ByteSource& source, std::uint8_t* into, std::int64_t count, std::int64_t offset,
                    const std::filesystem::path& file) {
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t n =
            source.read(static_cast<std::uint64_t>(offset + done), into + done, static_cast<std::size_t>(count - done));
        if (n < 0) fail("cannot read the file", file, errno);
        if (n == 0) break;
        done += n;
    }
    return done;
}

detail::ByteSource sourceOf(int fd, std::int64_t size, const std::filesystem::path& file) {
    return {static_cast<std::uint64_t>(size),
            [fd, &file](std::uint64_t offset, std::uint8_t* into, std::size_t count) -> std::int64_t {
                return readAt(fd, into, static_cast<std::int64_t>(count), static_cast<std::int64_t>(offset), file);
            }};
}

class Loader {
public:
    Loader(const detail::ByteSource& source, Region& region, const std::filesystem::path& file)
        : source_(source),
          size_(static_cast<std::int64_t>(source.size)),
          buffer_(region.data),
          region_(region),
          file_(file) {}

    std::int64_t blocksRead() const { return static_cast<std::int64_t>(loaded_.size()); }
    // The ranges read, adjacent blocks joined.
    std::vector<ByteRange> ranges() const {
        std::vector<ByteRange> out;
        for (std::int64_t b : loaded_) {
            const std::int64_t from = b * kBlockSize, to = std::min(from + kBlockSize, size_);
            if (!out.empty() && out.back().end == from) out.back().end = to;
            else out.push_back({from, to});
        }
        return out;
    }
    // Clears what an earlier photo left in the blocks this one did not read.
    void finish() { region_.clearStale(loaded_, size_); }
    // Reads block 0; the bytes read, fewer only for a file shorter than a block or one that shrank.
    std::int64_t firstBlock() {
        const std::int64_t want = std::min(size_, kBlockSize);
        if (want <= 0) return 0;
        loaded_.insert(0);
        region_.dirty.insert(0);
        const std::int64_t got = readAt(source_, buffer_, want, 0, file_);
        if (got < want) std::memset(buffer_ + got, 0, static_cast<std::size_t>(want - got));
        return got;
    }

    void ensure(std::int64_t a, std::int64_t b) {
        a = std::max<std::int64_t>(a, 0);
        b = std::min(b, size_);
        if (a >= b) return;
        std::int64_t block = a / kBlockSize;
        const std::int64_t last = (b - 1) / kBlockSize;
        while (block <= last) {
            if (loaded_.count(block)) {
                ++block;
                continue;
            }
            std::int64_t runEnd = block;
            while (runEnd + 1 <= last && !loaded_.count(runEnd + 1)) ++runEnd;
            if (capped_ && loaded_.size() >= kMaxBlocks) return;
            const std::int64_t from = block * kBlockSize;
            const std::int64_t to = std::min((runEnd + 1) * kBlockSize, size_);
            for (std::int64_t k = block; k <= runEnd; ++k) {
                loaded_.insert(k);
                region_.dirty.insert(k);
            }
            const std::int64_t got = readAt(source_, buffer_ + from, to - from, from, file_);
            // A file that shrank since it was sized reads as zeros past its new end.
            if (got < to - from) std::memset(buffer_ + from + got, 0, static_cast<std::size_t>(to - from - got));
            block = runEnd + 1;
        }
    }

    std::optional<std::uint8_t> byte(std::int64_t at) const {
        if (at < 0 || at >= size_) return std::nullopt;
        return buffer_[at];
    }
    std::optional<std::uint16_t> uint16(std::int64_t at, bool big) const {
        if (at < 0 || at > size_ - 2) return std::nullopt;
        const std::uint8_t* p = buffer_ + at;
        return big ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::optional<std::uint32_t> uint32(std::int64_t at, bool big) const {
        if (at < 0 || at > size_ - 4) return std::nullopt;
        const std::uint8_t* p = buffer_ + at;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | p[big ? i : 3 - i];
        return v;
    }

    // Every segment before SOS; the compressed image is not read.
    void walkJPEG() {
        std::int64_t p = 2;
        while (p + 4 <= size_) {
            ensure(p, p + 4);
            if (byte(p) != 0xFF) return;
            for (;;) {
                ensure(p + 1, p + 2);
                if (byte(p + 1) != 0xFF) break;
                ++p;
            }
            auto marker = byte(p + 1);
            if (!marker || *marker == 0xD9 || *marker == 0xDA) return;
            if ((*marker >= 0xD0 && *marker <= 0xD7) || *marker == 0x01) {
                p += 2;
                continue;
            }
            ensure(p + 2, p + 4);
            auto length = uint16(p + 2, true);
            if (!length || *length < 2) return;
            ensure(p + 2, p + 2 + *length);
            p = p + 2 + *length;
        }
    }

    // Directories from IFD0 through next, Exif and SubIFD pointers, and IFD0's XMP value. For a
    // write, every value outside an entry instead, and the directories TIFFStructure's parse
    // walks (its pointers, order and cap) so that it finds the same ones in the bytes read; then
    // without the block cap, since a value left unread would be taken for zeros.
    void walkTIFF(bool forWrite) {
        capped_ = !forWrite;
        bool big;
        if (byte(0) == 'I' && byte(1) == 'I') big = false;
        else if (byte(0) == 'M' && byte(1) == 'M') big = true;
        else return;
        auto first = uint32(4, big);
        if (!first) return;
        std::deque<std::int64_t> queue;
        std::unordered_set<std::int64_t> seen;
        const std::size_t maxIFDs = forWrite ? TIFFStructure::kMaxIFDs : kMaxIFDs;
        // Offsets are taken once; only as many as can still be visited are kept in the queue.
        auto enqueue = [&](std::int64_t offset) {
            if (seen.size() >= maxIFDs || !seen.insert(offset).second) return;
            queue.push_back(offset);
        };
        auto enqueueNext = [&](std::int64_t at) {
            if (auto next = uint32(at, big); next && *next != 0) enqueue(*next);
        };
        enqueue(*first);
        bool isIFD0 = true;
        while (!queue.empty()) {
            std::int64_t o = queue.front();
            queue.pop_front();
            bool wasIFD0 = isIFD0;
            isIFD0 = false;
            ensure(o, o + 2);
            auto n = uint16(o, big);
            if (!n || *n < 1 || *n > 999) continue;
            const std::int64_t count = *n;
            if (o + 2 + 12 * count + 4 > size_) continue;
            ensure(o, o + 2 + 12 * count + 4);
            if (forWrite) enqueueNext(o + 2 + 12 * count);
            for (std::int64_t i = 0; i < count; ++i) {
                const std::int64_t e = o + 2 + 12 * i;
                const std::uint16_t tag = *uint16(e, big), type = *uint16(e + 2, big);
                const std::uint32_t values = *uint32(e + 4, big);
                const std::int64_t unit = TIFFStructure::typeSize(type);
                const std::int64_t total = unit * static_cast<std::int64_t>(values);
                const std::int64_t at = total <= 4 ? e + 8 : static_cast<std::int64_t>(*uint32(e + 8, big));
                if (forWrite) {
                    if (unit == 0 || at + total > size_) continue;
                    ensure(at, at + total);
                }
                if ((tag == TIFFTag::exifIFD || tag == TIFFTag::subIFDs) && (type == 4 || type == 13)) {
                    // A write follows the Exif pointer's first value only, as the parse does.
                    const std::int64_t pointers =
                        std::min<std::int64_t>(values, forWrite && tag == TIFFTag::exifIFD ? 1 : 64);
                    ensure(at, at + 4 * pointers);
                    for (std::int64_t k = 0; k < pointers; ++k)
                        if (auto v = uint32(at + 4 * k, big)) enqueue(*v);
                } else if (!forWrite && tag == TIFFTag::xmp && wasIFD0 && total <= 32 * 1024 * 1024) {
                    ensure(at, at + total);
                }
            }
            if (!forWrite) enqueueNext(o + 2 + 12 * count);
        }
    }

private:
    bool capped_ = true;
    const detail::ByteSource& source_;
    std::int64_t size_;
    std::uint8_t* buffer_;
    Region& region_;
    const std::filesystem::path& file_;
    std::set<std::int64_t> loaded_;
};

}  // namespace

Loaded load(const std::filesystem::path& file, std::int64_t limit) {
    limit = std::max<std::int64_t>(limit, 0);
    // Non-blocking so that a FIFO among the photos fails at once instead of waiting for a writer.
    fileops::FileDescriptor fd = fileops::openFile(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!fd) fail("cannot open the file", file, errno);
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) fail("cannot size the file", file, errno);
    const std::int64_t size = end;

    auto lease = leaseRegion(std::max(size, limit), file);
    Region& region = *lease->region;
    const auto source = sourceOf(fd.get(), size, file);
    Loader loader(source, region, file);
    const std::int64_t first = loader.firstBlock();
    const auto format = sniffPhotoFormat(std::span<const std::uint8_t>(region.data, static_cast<std::size_t>(first)));

    if (size <= limit && format != PhotoFormat::jpeg) {
        // Read to the end, but never past the limit: a device or a growing file must not make
        // this unbounded.
        std::int64_t got = first;
        if (first == std::min(size, kBlockSize) && size > first) {
            region.markDirty(first, size);
            got += readAt(fd.get(), region.data + first, size - first, first, file);
        }
        if (got == size) {
            while (got < limit) {
                const auto want = std::min<std::int64_t>(4096, limit - got);
                region.markDirty(got, got + want);
                const auto more = readAt(fd.get(), region.data + got, want, got, file);
                if (more == 0) break;
                got += more;
            }
        }
        std::span<const std::uint8_t> view(region.data, static_cast<std::size_t>(got));
        return {Bytes::sharing(lease, view), got};
    }

    if (format == PhotoFormat::tiff) loader.walkTIFF(false);
    else if (format == PhotoFormat::jpeg) loader.walkJPEG();
    loader.finish();
    std::span<const std::uint8_t> view(region.data, static_cast<std::size_t>(size));
    return {Bytes::sharing(lease, view), kBlockSize * loader.blocksRead()};
}

std::optional<Directories> loadDirectories(int fd, std::int64_t size, const std::filesystem::path& file) {
    return loadDirectories(sourceOf(fd, size, file), file);
}

std::optional<Directories> loadDirectories(const detail::ByteSource& source, const std::filesystem::path& file) {
    const auto size = static_cast<std::int64_t>(source.size);
    auto lease = leaseRegion(size, file);
    Region& region = *lease->region;
    Loader loader(source, region, file);
    const std::int64_t first = loader.firstBlock();
    const auto format = sniffPhotoFormat(std::span<const std::uint8_t>(region.data, static_cast<std::size_t>(first)));
    if (format == PhotoFormat::tiff) loader.walkTIFF(true);
    loader.finish();
    if (format != PhotoFormat::tiff) return std::nullopt;
    std::span<const std::uint8_t> view(region.data, static_cast<std::size_t>(size));
    return Directories{Bytes::sharing(lease, view), loader.ranges()};
}

}  // namespace varnelt::FileHead
