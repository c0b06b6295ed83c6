#pragma once
// Readable failure messages for rename values.
#include <ostream>

#include "rename/variable_format.hpp"

namespace varnelt {

inline void PrintTo(const VariableValue& v, std::ostream* out) {
    static constexpr const char* kinds[] = {"value", "invalidFormat", "missing"};
    *out << kinds[static_cast<int>(v.kind)] << " \"" << v.text << "\"";
}

}  // namespace varnelt
