#include "photo_file/file_head.hpp"

#include <algorithm>
#include <cerrno>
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
// blocks actually read.
struct Mapping {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    ~Mapping() {
        if (data) ::munmap(data, size);
    }
};

class Loader {
public:
    Loader(int fd, std::int64_t size, std::uint8_t* buffer, const std::filesystem::path& file)
        : fd_(fd), size_(size), buffer_(buffer), file_(file) {}

    std::int64_t blocksRead() const { return static_cast<std::int64_t>(loaded_.size()); }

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
            if (loaded_.size() >= kMaxBlocks) return;
            const std::int64_t from = block * kBlockSize;
            const std::int64_t to = std::min((runEnd + 1) * kBlockSize, size_);
            readAt(fd_, buffer_ + from, to - from, from, file_);
            for (std::int64_t k = block; k <= runEnd; ++k) loaded_.insert(k);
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

    // Directories from IFD0 through next, Exif and SubIFD pointers, and IFD0's XMP value.
    void walkTIFF() {
        bool big;
        if (byte(0) == 'I' && byte(1) == 'I') big = false;
        else if (byte(0) == 'M' && byte(1) == 'M') big = true;
        else return;
        auto first = uint32(4, big);
        if (!first) return;
        std::deque<std::int64_t> queue;
        std::unordered_set<std::int64_t> seen;
        // Offsets are taken once; only as many as can still be visited are kept in the queue.
        auto enqueue = [&](std::int64_t offset) {
            if (seen.size() >= kMaxIFDs || !seen.insert(offset).second) return;
            queue.push_back(offset);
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
            for (std::int64_t i = 0; i < count; ++i) {
                const std::int64_t e = o + 2 + 12 * i;
                const std::uint16_t tag = *uint16(e, big), type = *uint16(e + 2, big);
                const std::uint32_t values = *uint32(e + 4, big);
                const std::int64_t total = TIFFStructure::typeSize(type) * static_cast<std::int64_t>(values);
                const std::int64_t at = total <= 4 ? e + 8 : static_cast<std::int64_t>(*uint32(e + 8, big));
                if ((tag == TIFFTag::exifIFD || tag == TIFFTag::subIFDs) && (type == 4 || type == 13)) {
                    const std::int64_t pointers = std::min<std::int64_t>(values, 64);
                    ensure(at, at + 4 * pointers);
                    for (std::int64_t k = 0; k < pointers; ++k)
                        if (auto v = uint32(at + 4 * k, big)) enqueue(*v);
                } else if (tag == TIFFTag::xmp && wasIFD0 && total <= 32 * 1024 * 1024) {
                    ensure(at, at + total);
                }
            }
            if (auto next = uint32(o + 2 + 12 * count, big); next && *next != 0) enqueue(*next);
        }
    }

private:
    int fd_;
    std::int64_t size_;
    std::uint8_t* buffer_;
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

    if (size <= limit) {
        // Read to the end, but never past the limit: a device or a growing file must not make
        // this unbounded.
        std::vector<std::uint8_t> data;
        try {
            data.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
            std::int64_t got = readAt(fd.get(), data.data(), size, 0, file);
            data.resize(static_cast<std::size_t>(got));
            if (got == size) {
                std::uint8_t probe[4096];
                while (static_cast<std::int64_t>(data.size()) < limit) {
                    auto want = std::min<std::int64_t>(sizeof probe, limit - static_cast<std::int64_t>(data.size()));
                    auto more = readAt(fd.get(), probe, want, static_cast<std::int64_t>(data.size()), file);
                    if (more == 0) break;
                    data.insert(data.end(), probe, probe + more);
                }
            }
        } catch (const std::bad_alloc&) { fail("not enough memory for the file", file, ENOMEM); }
        auto loadedBytes = static_cast<std::int64_t>(data.size());
        return {Bytes(std::move(data)), loadedBytes};
    }

    auto mapping = std::make_shared<Mapping>();
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) fail("not enough memory for the file", file, errno);
    mapping->data = static_cast<std::uint8_t*>(p);
    mapping->size = static_cast<std::size_t>(size);

    Loader loader(fd.get(), size, mapping->data, file);
    loader.ensure(0, kBlockSize);
    auto format = sniffPhotoFormat(std::span<const std::uint8_t>(mapping->data, mapping->size));
    if (format == PhotoFormat::tiff) loader.walkTIFF();
    else if (format == PhotoFormat::jpeg) loader.walkJPEG();
    std::span<const std::uint8_t> view(mapping->data, mapping->size);
    return {Bytes::sharing(mapping, view), kBlockSize * loader.blocksRead()};
}

}  // namespace varnelt::FileHead
