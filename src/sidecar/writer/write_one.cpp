// Writing one queued change into a photo's XMP sidecar.
#include <chrono>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.hpp"
#include "platform/sys_seam.hpp"
#include "platform/unicode.hpp"
#include "sidecar/sidecar.hpp"
#include "sidecar/sidecar_iptc.hpp"
#include "sidecar/sidecar_keywords.hpp"
#include "sidecar/sidecar_marks.hpp"
#include "sidecar/sidecar_writer_replace.hpp"
#include "sidecar/writer/queue_core.hpp"
#include "sidecar/xmp_text.hpp"

namespace varnelt::SidecarWriter {

namespace fs = std::filesystem;

namespace {

Instant now() { return std::chrono::system_clock::now(); }

std::optional<Instant> modificationDate(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    const auto since1970 = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return Instant(std::chrono::duration_cast<Instant::duration>(since1970));
}

std::span<const std::uint8_t> bytesOf(std::string_view text) { return SidecarMarks::bytesOf(text); }

std::optional<std::string> utf8Text(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    return text;
}

// A newer edit by another program only counts when the sidecar changed clearly after the change
// was made: file dates of some volumes are only good to two seconds.
constexpr auto newerEditMargin = std::chrono::seconds(2);

}  // namespace

void Core::writeOne(Pending change, const Path& photo) {
    Pending& p = change;
    const std::string path = pathOf(photo);
    std::error_code ec;
    if (!fs::exists(photo, ec)) {
        if (!s.movedAway.count(path)) recordFailure(photo, "foto non trovata", p);
        return;
    }
    if (!Sidecar::isRaw(photo)) {
        if (!Sidecar::isHeif(photo)) {
            writeEmbedded(p, photo);
            return;
        }
        // The RAW twin's sidecar is the same file; its own changes write it.
        if (Sidecar::hasRawTwin(photo)) return;
    }

    // Reading the sidecar.
    const Path sidecar = Sidecar::url(photo);
    const std::string sidecarName = sidecar.filename().string();
    std::optional<std::string> text;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<Instant> mtime;
    if (fs::exists(sidecar, ec)) {
        if (sys::access(sidecar.c_str(), W_OK) != 0) {
            recordFailure(photo, "sidecar in sola lettura", p);
            return;
        }
        std::vector<std::uint8_t> data;
        std::optional<std::string> decoded;
        if (fileops::readWholeFile(sidecar, data) == 0) decoded = utf8Text(data);
        if (!decoded) {
            recordFailure(photo, "sidecar not readable: " + sidecarName, p);
            return;
        }
        text = std::move(decoded);
        bytes = std::move(data);
        mtime = modificationDate(sidecar);
    }
    const std::optional<std::string> textRead = text;

    // A newer edit of marks or orientation made elsewhere wins over the queued one.
    bool conflict = false;
    if (p.since && bytes && mtime && *mtime - *p.since > newerEditMargin) {
        auto stamp = s.stamps.find(path);
        if (stamp != s.stamps.end() && SidecarStamp::ofBytes(*bytes, *mtime).sameBytes(stamp->second)) {
            conflict = false;  // the queue's own last write
        } else if (!p.before) {
            conflict = true;
        } else if (!SidecarMarks::read(*bytes).value_or(Marks::unmarked).sameRating(*p.before)) {
            conflict = true;
        } else {
            const auto held = SidecarMarks::orientation(*bytes);
            conflict = p.orientation && held && *held != *p.orientation;
        }
    }
    if (conflict) {
        p.marks.reset();
        p.fields = MarkFields();
        p.orientation.reset();
        s.lost.insert(path);
        tell(setup.onNewer, photo);
    } else if (p.since && ((p.marks && !p.fields.isEmpty()) || p.orientation)) {
        s.lost.erase(path);
    }
    const bool isLost = s.lost.count(path) != 0;

    if (p.remember && !s.originals.count(path)) {
        s.originals.insert_or_assign(path, bytes);
        s.lastWritten.insert_or_assign(path, bytes);
        s.extra.erase(path);
    }

    bool deleteSidecar = false;
    if (auto original = s.originals.find(path); p.restore && original != s.originals.end()) {
        auto last = s.lastWritten.find(path);
        const bool untouched = last != s.lastWritten.end() && last->second == bytes && !s.extra.count(path);
        if (untouched && original->second) {
            text = utf8Text(*original->second);
        } else if (untouched) {
            text.reset();
            deleteSidecar = bytes.has_value();
        } else if (text) {
            // Only the five mark properties go back; the rest of the user's later edit stays.
            const std::optional<std::string> originalText =
                original->second ? utf8Text(*original->second) : std::nullopt;
            std::string restored = *text;
            bool allSet = true;
            try {
                for (std::string_view name : {"Rating", "Label"}) {
                    std::optional<std::string> value;
                    if (originalText)
                        value = SidecarMarks::readProperty(SidecarMarks::xmpName(name, *originalText), *originalText);
                    std::string property = "xmp:" + std::string(name);
                    const std::string old = "xap:" + std::string(name);
                    if (!SidecarMarks::readProperty(property, restored) && SidecarMarks::readProperty(old, restored))
                        property = old;
                    allSet = SidecarPatch::setProperty(property, value, restored) && allSet;
                }
                for (std::string_view name : {"photoshop:LabelColor", "xmpDM:pick", "xmpDM:good"}) {
                    std::optional<std::string> value;
                    if (originalText) value = SidecarMarks::readProperty(name, *originalText);
                    allSet = SidecarPatch::setProperty(name, value, restored) && allSet;
                }
            } catch (const XMPText::UnsafeSplice&) { allSet = false; }
            if (!allSet) {
                recordFailure(photo, "campo XMP non modificabile", std::nullopt);
            } else if (restored != *text) {
                SidecarPatch::stampMetadataDate(now(), restored);
                text = std::move(restored);
            }
        }
    }

    const bool hasOriginal = s.originals.count(path) != 0;
    auto notXMP = [&] { recordFailure(photo, "not an XMP sidecar: " + sidecarName, p); };

    if (p.marks && !p.fields.isEmpty()) {
        MarkFields fields = p.fields;
        Marks current = Marks::unmarked;
        if (text) current = SidecarMarks::read(bytesOf(*text)).value_or(Marks::unmarked);
        else fields = MarkFields::rating;
        const bool unchanged = (p.marks->changedFields(current) & fields).isEmpty();
        if (!unchanged && !(deleteSidecar && p.marks->isEmpty())) {
            auto marked = SidecarPatch::setMarks(*p.marks, fields, s.profile, now(), text, false);
            if (!marked) return notXMP();
            text = std::move(marked);
            deleteSidecar = false;
        }
    }

    if (p.orientation) {
        auto turned = SidecarPatch::setOrientation(*p.orientation, now(), text);
        if (!turned) return notXMP();
        if ((!text || *turned != *text) && hasOriginal) s.extra.insert(path);
        text = std::move(turned);
        deleteSidecar = false;
    }

    if (p.keyword && (*p.keyword || text)) {
        auto keyworded = SidecarKeywords::setFamilyKeyword(*p.keyword, now(), text);
        if (!keyworded) return notXMP();
        if ((!text || *keyworded != *text) && hasOriginal) s.extra.insert(path);
        text = std::move(keyworded);
        deleteSidecar = false;
    }

    bool patchedIPTC = false;
    if (p.iptc) {
        const std::string base = text ? *text : std::string(SidecarPatch::templateText);
        auto patched = SidecarIPTC::apply(*p.iptc, now(), text);
        if (!patched) {
            const auto description = base.find("<rdf:Description");
            if (description == std::string::npos || !SidecarPatch::startTag(base, description)) return notXMP();
            // An XMP sidecar whose IPTC property has a form that cannot be edited: the rest of
            // the change is still written, the patch is dropped for good.
            p.iptc.reset();
            recordFailure(photo, "campo IPTC non modificabile: " + sidecarName, std::nullopt);
            tell(setup.onUnwritable, photo, Unwritable::iptc);
        } else if (*patched != base) {
            if (hasOriginal) s.extra.insert(path);
            text = std::move(patched);
            patchedIPTC = true;
        }
    }

    if (deleteSidecar && !patchedIPTC) {
        fs::remove(sidecar, ec);
        if (ec) {
            recordFailure(photo, ec.message(), std::nullopt);
            return;
        }
        ++s.writes;
        if (hasOriginal) s.lastWritten.insert_or_assign(path, std::nullopt);
        s.stamps.insert_or_assign(path, SidecarStamp::absent());
        noteWritten(Written{photo, SidecarStamp::absent(), p.since}, sidecar.parent_path(), isLost);
        return;
    }

    if (!text || text == textRead) {
        if (!p.since || isLost) return;
        const SidecarStamp stamp =
            bytes ? SidecarStamp::ofBytes(*bytes, mtime.value_or(now())) : SidecarStamp::absent();
        noteWritten(Written{photo, stamp, p.since}, std::nullopt, false);
        return;
    }

    const std::span<const std::uint8_t> written = bytesOf(*text);
    try {
        replace(written, sidecar, true);
    } catch (const std::exception& e) {
        recordFailure(photo, e.what(), p);
        return;
    }
    ++s.writes;
    if (hasOriginal) s.lastWritten.insert_or_assign(path, std::vector<std::uint8_t>(written.begin(), written.end()));
    const SidecarStamp stamp = SidecarStamp::read(sidecar).value_or(SidecarStamp::ofBytes(written, now()));
    s.stamps.insert_or_assign(path, stamp);
    noteWritten(Written{photo, stamp, p.since}, sidecar.parent_path(), isLost);
}

}  // namespace varnelt::SidecarWriter
