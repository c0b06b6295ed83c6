// Feeds packets to the marks and orientation readers and writers. The first two bytes choose
// what is written (stars, colour, flag, fields, keep-zero, profile, orientation); the rest is
// the packet.
//
// Checks: nothing throws or crashes; readers stay within their ranges; an edit of a
// well-formed packet stays well-formed and holds the orientation written; and a marks edit
// that writes every rating field on a new sidecar reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sidecar/well_formed.hpp"

#include "sidecar/sidecar_marks.hpp"

using namespace varnelt;

namespace {

using fuzz::wellFormed;

void check(bool condition) {
    if (!condition) std::abort();
}

void readAll(std::string_view text) {
    const auto bytes = SidecarMarks::bytesOf(text);
    if (auto marks = SidecarMarks::read(bytes)) check(marks->stars >= 0 && marks->stars <= 5 && marks->rotation == 0);
    (void)SidecarMarks::hasRating(bytes);
    (void)SidecarMarks::label(bytes);
    if (auto o = SidecarMarks::orientation(bytes)) check(*o >= 1 && *o <= 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const std::uint8_t a = data[0], b = data[1];
    const std::string packet(reinterpret_cast<const char*>(data + 2), size - 2);
    const int colour = (a >> 3) % 6;
    const Marks marks(a % 7,
                      colour == 5 ? std::nullopt : std::optional<LabelColor>(allLabelColors()[std::size_t(colour)]),
                      static_cast<Flag>(static_cast<int>((a >> 6) % 3) - 1));
    const MarkFields fields(b & 7);
    const bool keepZero = (b & 8) != 0;
    const LabelProfile profile =
        (b & 16) ? LabelProfile::lightroomItalian() : LabelProfile::custom({{LabelColor::red, packet.substr(0, 8)}});
    const int orientation = 1 + (b >> 5);
    const Instant date{std::chrono::seconds{1700000000}};

    readAll(packet);
    const bool startsWellFormed = wellFormed(packet);
    if (auto edited = SidecarPatch::setMarks(marks, fields, profile, date, packet, keepZero)) {
        if (startsWellFormed) check(wellFormed(*edited));
        readAll(*edited);
    }
    if (auto edited = SidecarPatch::setOrientation(orientation, date, packet)) {
        if (startsWellFormed) {
            check(wellFormed(*edited));
            check(SidecarMarks::orientation(SidecarMarks::bytesOf(*edited)) == orientation || *edited == packet);
        }
    }
    auto fresh = SidecarPatch::setMarks(marks, MarkFields::rating, profile, date, std::nullopt, keepZero);
    check(fresh && wellFormed(*fresh));
    const auto back = SidecarMarks::read(SidecarMarks::bytesOf(*fresh));
    check(back.value_or(Marks::unmarked).sameRating(marks) ||
          (marks.flag == Flag::reject && back && back->flag == Flag::reject));
    return 0;
}
