// A desktop entry found on the system: whatever its bytes, the scheme test answers without
// reading outside them.
#include <cstddef>
#include <cstdint>

#include <QByteArrayView>

#include "main_window/selects_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool declared = varnelt::SelectsLink::declaresScheme(QByteArrayView(data, qsizetype(size)));
    static_cast<void>(declared);
    return 0;
}
