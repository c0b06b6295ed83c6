// The head loader over an in-memory file. Input bytes up to the first "#FAR" go at offset 0,
// the rest at 1 MiB, in a file of 3 MiB, so that pointers into later blocks find data and the
// loader always takes its block path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>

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
            auto head = FileHead::load("/proc/self/fd/" + std::to_string(fd), 0);
            auto format = sniffPhotoFormat(head.data);
            if (format == PhotoFormat::tiff || format == PhotoFormat::jpeg) (void)embeddedXMP(head.data);
        } catch (const PhotoFileError&) {
        } catch (const std::filesystem::filesystem_error&) {}
    }
    ::close(fd);
    return 0;
}
