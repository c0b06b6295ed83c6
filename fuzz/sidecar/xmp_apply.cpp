// Feeds packets and patches to the XMP credit editor. The input is a packet, optionally
// followed by a NUL byte and a patch, one change per line: a letter from "A" (creator) to "\"
// (propertyRelease) and the field's text, "+" or "-" and a keyword to add or remove, or "#" and
// a family keyword ("#" alone clears it); "\n", "\t" and "\r" in a text stand for themselves.
//
// Checks: nothing throws or crashes; an empty patch changes nothing; and whenever the packet is
// well-formed XML (with namespaces), every edited text is too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sidecar/well_formed.hpp"

#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/sidecar_keywords.hpp"

using namespace varnelt;

namespace {

using fuzz::wellFormed;

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[i + 1];
            if (c == 'n' || c == 't' || c == 'r') {
                out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : '\r');
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

struct Input {
    std::string packet;
    IPTCPatch patch;
    bool family = false;
    std::optional<std::string> familyKeyword;
};

Input parse(std::string_view data) {
    Input in;
    const auto nul = data.find('\0');
    in.packet = std::string(data.substr(0, nul));
    if (nul == std::string_view::npos) return in;
    std::string_view rest = data.substr(nul + 1);
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
        if (line.empty()) continue;
        const char op = line[0];
        const std::string value = unescape(line.substr(1));
        if (op == '+') in.patch.addKeywords.push_back(value);
        else if (op == '-') in.patch.removeKeywords.push_back(value);
        else if (op == '#') {
            in.family = true;
            in.familyKeyword = value.empty() ? std::nullopt : std::optional<std::string>(value);
        } else if (op >= 'A' && op < 'A' + static_cast<int>(kIPTCFieldCount)) {
            in.patch.values[allIPTCFields()[static_cast<std::size_t>(op - 'A')]] = value;
        }
    }
    return in;
}

void check(bool condition, std::string_view what, std::string_view before, std::string_view after) {
    if (condition) return;
    std::fprintf(stderr, "%.*s\n--- before ---\n%.*s\n--- after ---\n%.*s\n", int(what.size()), what.data(),
                 int(before.size()), before.data(), int(after.size()), after.data());
    std::abort();
}

void exercise(const std::optional<std::string>& packet, const Input& in, Instant date) {
    const std::string start = packet ? *packet : std::string(SidecarPatch::templateText);
    const bool startsWellFormed = wellFormed(start);
    (void)SidecarIPTC::read(start);
    if (auto edited = SidecarIPTC::apply(in.patch, date, packet)) {
        if (in.patch.isEmpty()) check(*edited == start, "an empty patch changed the text", start, *edited);
        if (startsWellFormed) check(wellFormed(*edited), "apply broke well-formed XML", start, *edited);
        (void)SidecarIPTC::read(*edited);
    }
    if (in.family) {
        if (auto edited = SidecarKeywords::setFamilyKeyword(in.familyKeyword, date, packet)) {
            if (startsWellFormed)
                check(wellFormed(*edited), "the family keyword broke well-formed XML", start, *edited);
            (void)SidecarKeywords::familyKeyword(*edited);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    const Input in = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const Instant date{std::chrono::seconds{1700000000}};
    exercise(in.packet, in, date);
    // The same patch on a new sidecar must always give well-formed text.
    exercise(std::nullopt, in, date);
    return 0;
}
