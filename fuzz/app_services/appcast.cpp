// The update feed: any bytes give no feed or items whose versions compare consistently and
// whose pages are HTTPS addresses.
#include <cstddef>
#include <cstdint>

#include "app_services/appcast.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnelt;
    auto items = Appcast::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!items) return 0;
    for (const auto& item : *items) {
        if (item.version.empty()) __builtin_trap();
        if (Appcast::compareVersions(item.version, item.version) != 0) __builtin_trap();
        if (Appcast::compareVersions(item.version, "212") != -Appcast::compareVersions("212", item.version))
            __builtin_trap();
        if (item.page && item.page->scheme() != QLatin1String("https")) __builtin_trap();
    }
    if (auto newest = Appcast::newestAfter(*items, "212");
        newest && Appcast::compareVersions(newest->version, "212") <= 0)
        __builtin_trap();
    return 0;
}
