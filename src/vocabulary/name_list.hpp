#pragma once
// Lists of photo names that a person pasted or typed (a client's choice, a list from a
// message), and the photo files they mean, by name or by number.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelt::NameList {

// Lower-case names without extension and without repeats, in text order.
std::vector<std::string> names(std::string_view text);

// The name without a last extension of 1 to 5 letters or digits; a leading dot starts no
// extension ("DSC_1.JPG" gives "DSC_1", ".profile" and "a.b-c" stay whole).
std::string_view withoutExtension(std::string_view name);

// The number written by the ASCII digits that end the name; only the last 18 count, so the
// value always fits. Absent when the name does not end in a digit.
std::optional<std::int64_t> trailingNumber(std::string_view name);

struct Match {
    std::vector<std::filesystem::path> found;  // in the order of the files, each at most once
    std::vector<std::string> missing;          // names that meant no file, in the order of the names
};

// Names made only of digits match a file whose stem ends in that number; other names match a
// file whose lower-cased stem is the name.
Match match(const std::vector<std::string>& names, const std::vector<std::filesystem::path>& files);

}  // namespace varnelt::NameList
