// The head loader over an in-memory file. Input bytes up to the first "#FAR" go at offset 0,
// the rest at 1 MiB, in a file of 3 MiB, so that pointers into later blocks find data and the
// loader always takes its block path. The directories a TIFF write reads must parse as they do
// in the whole file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "photo_file/embedded_xmp.hpp"
#include "photo_file/file_head.hpp"
#include "photo_file/photo_file_error.hpp"
#include "photo_file/photo_format.hpp"
#include "photo_file/tiff_structure.hpp"

namespace {
void writeAll(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, at);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    int fd = ::memfd_create("head", MFD_CLOEXEC);
    if (fd < 0) return 0;
    const std::uint8_t* split = static_cast<const std::uint8_t*>(::memmem(data, size, "#FAR", 4));
    std::size_t nearSize = split ? static_cast<std::size_t>(split - data) : size;
    writeAll(fd, data, nearSize, 0);
    if (split) writeAll(fd, split + 4, size - nearSize - 4, 1 << 20);
    if (::ftruncate(fd, 3 << 20) == 0) {
        try {
            // The file as it should read; only what the last input wrote is cleared.
            static std::vector<std::uint8_t> file(3 << 20);
            static std::vector<ByteRange> written;
            for (const auto& range : written)
                std::memset(file.data() + range.start, 0, static_cast<std::size_t>(range.end - range.start));
            written.clear();
            const auto place = [&](const std::uint8_t* bytes, std::size_t count, std::size_t at) {
                count = std::min(count, file.size() - at);
                std::memcpy(file.data() + at, bytes, count);
                written.push_back({static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + count)});
            };
            place(data, nearSize, 0);
            if (split) place(split + 4, size - nearSize - 4, 1 << 20);
            {
                auto head = FileHead::load("/proc/self/fd/" + std::to_string(fd), 0);
                // Each block holds the file's bytes or, unread, only zeros: nothing of an earlier input.
                const auto view = head.data.data();
                if (view.size() != file.size()) std::abort();
                static const std::vector<std::uint8_t> zeros(FileHead::kBlockSize, 0);
                for (std::size_t b = 0; b < view.size(); b += FileHead::kBlockSize) {
                    const std::size_t n = std::min<std::size_t>(FileHead::kBlockSize, view.size() - b);
                    const bool zeroInFile = std::none_of(written.begin(), written.end(), [&](const ByteRange& r) {
                        return r.start < static_cast<std::int64_t>(b + n) && static_cast<std::int64_t>(b) < r.end;
                    });
                    if (!zeroInFile && std::memcmp(view.data() + b, file.data() + b, n) == 0) continue;
                    if (std::memcmp(view.data() + b, zeros.data(), n) != 0) std::abort();
                }
                auto format = sniffPhotoFormat(head.data);
                if (format == PhotoFormat::tiff || format == PhotoFormat::jpeg) (void)embeddedXMP(head.data);
            }  // the head's buffer is free again for the directories' read
            if (auto read = FileHead::loadDirectories(fd, 3 << 20, "fuzz")) {
                const auto parse = [](const Bytes& bytes) -> std::optional<std::vector<TIFFStructure::IFD>> {
                    try {
                        return TIFFStructure(bytes, 0).ifds;
                    } catch (const PhotoFileError&) { return std::nullopt; }
                };
                const auto ranges = [](const Bytes& bytes) -> std::optional<std::vector<ByteRange>> {
                    try {
                        return TIFFStructure(bytes, 0).imageDataRanges();
                    } catch (const PhotoFileError&) { return std::nullopt; }
                };
                const Bytes whole = Bytes::borrowing(file);
                if (parse(read->data) != parse(whole) || ranges(read->data) != ranges(whole)) std::abort();
            }
        } catch (const PhotoFileError&) {
        } catch (const std::filesystem::filesystem_error&) {}
    }
    ::close(fd);
    return 0;
}
