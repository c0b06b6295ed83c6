#pragma once
// Names order by the user's collation, read from the environment when a thread first compares:
// the rename tests pin it so that they do not depend on the machine.
#include <cstdlib>

namespace varnelt::test {

inline const bool kPinnedCollation = [] {
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    return true;
}();

}  // namespace varnelt::test
