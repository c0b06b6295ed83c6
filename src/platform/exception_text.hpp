#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace varnelt {

// The text of a caught exception, or the fallback for one that is not a std::exception.
inline std::string exceptionText(std::exception_ptr error, std::string_view fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) { return e.what(); } catch (...) {
        return std::string(fallback);
    }
}

}  // namespace varnelt
