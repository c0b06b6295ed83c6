// Writing one queued change into a photo's XMP sidecar.
#include <cerrno>
#include <chrono>
#include <cstring>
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

Instant modificationDate(const fileops::OnDiskIdentity& identity) {
    const auto since1970 =
        std::chrono::seconds(identity.modifiedSeconds) + std::chrono::nanoseconds(identity.modifiedNanoseconds);
    return Instant(std::chrono::duration_cast<Instant::duration>(since1970));
}

std::optional<std::string> utf8Text(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    return text;
}

// A newer edit by another program only counts when the sidecar changed clearly after the change
// was made: file dates of some volumes are only good to two seconds.
constexpr auto newerEditMargin = std::chrono::seconds(2);

}  // namespace

// One sidecar's state while a change is written into it.
struct Core::SidecarDraft {
    Path photo, sidecar;
    std::string path, sidecarName;
    std::optional<std::string> text;      // the text to write; absent: no sidecar
    std::optional<std::string> textRead;  // the text as read
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<Instant> mtime;
    fileops::ExpectedTarget asRead;  // the sidecar as read: what the write may replace
    bool deleteSidecar = false;
    bool patchedIPTC = false;
    bool hasOriginal = false;
    bool isLost = false;
    bool refusedPart = false;

    // Records the failure; false, to stop the write.
    bool notXMP(Core& core, const Pending& p) const {
        core.recordFailure(photo, "not an XMP sidecar: " + sidecarName, p);
        return false;
    }

    // An edit gave nothing. On an XMP sidecar a property of that part is in a form the editors do
    // not change: waiting would not change it, so the part is dropped with one failure and the
    // rest of the change goes on (true). Without a usable description the whole change waits.
    bool refuse(Core& core, const Pending& p) {
        const std::string base = text ? *text : std::string(SidecarPatch::templateText);
        if (!XMPText::firstDescriptionTag(base)) return notXMP(core, p);
        if (!refusedPart) core.recordFailure(photo, "campo XMP non modificabile", std::nullopt);
        refusedPart = true;
        return true;
    }
};

namespace {

// Only the five mark properties of the original go back into `text`; the rest of the user's
// later edit stays. Absent when one of them cannot be set.
std::optional<std::string> withOriginalMarks(const std::string& text, const std::optional<std::string>& originalText) {
    std::string restored = text;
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
    if (!allSet) return std::nullopt;
    return restored;
}

}  // namespace

void Core::writeOne(Pending change, const Path& photo) {
    Pending& p = change;
    std::error_code ec;
    if (!fs::exists(photo, ec)) {
        if (!s.movedAway.count(pathOf(photo))) recordFailure(photo, "foto non trovata", p);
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

    SidecarDraft d;
    d.photo = photo;
    d.path = pathOf(photo);
    d.sidecar = Sidecar::url(photo);
    d.sidecarName = d.sidecar.filename().string();
    if (!readSidecar(d, p)) return;
    settleNewerEdit(d, p);

    if (p.remember && !s.originals.count(d.path)) {
        s.originals.insert_or_assign(d.path, d.bytes);
        s.lastWritten.insert_or_assign(d.path, d.bytes);
        s.extra.erase(d.path);
    }
    if (p.restore) restoreOriginal(d);
    d.hasOriginal = s.originals.count(d.path) != 0;

    if (!applyEdits(d, p)) return;
    finishSidecar(d, p);
}

bool Core::readSidecar(SidecarDraft& d, const Pending& p) {
    struct stat st {};
    if (sys::lstat(d.sidecar.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            recordFailure(d.photo, "sidecar not readable: " + d.sidecarName, p);
            return false;
        }
        d.textRead = d.text;  // none yet
        return true;
    }
    // A link or a second name would be cut off by the write, and a pipe would hold the queue.
    const std::string notAFile = "sidecar che non è un file normale: " + d.sidecarName;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        recordFailure(d.photo, notAFile, p);
        return false;
    }
    if (sys::access(d.sidecar.c_str(), W_OK) != 0) {
        recordFailure(d.photo, "sidecar in sola lettura", p);
        return false;
    }
    std::vector<std::uint8_t> data;
    fileops::OnDiskIdentity identity;
    const int error = fileops::readWholeFile(d.sidecar, data, &identity, XMPText::maxTextBytes);
    if (error == EFBIG) {
        recordFailure(d.photo, "sidecar troppo grande: " + d.sidecarName, p);
        return false;
    }
    if (error == ELOOP || error == EISDIR || error == EINVAL) {
        recordFailure(d.photo, notAFile, p);
        return false;
    }
    std::optional<std::string> decoded;
    if (error == 0) decoded = utf8Text(data);
    if (!decoded) {
        recordFailure(d.photo, "sidecar not readable: " + d.sidecarName, p);
        return false;
    }
    // An empty sidecar holds nothing to keep: the change starts from the new-sidecar template.
    if (!decoded->empty()) d.text = std::move(decoded);
    d.bytes = std::move(data);
    d.mtime = modificationDate(identity);
    d.asRead.identity = identity;
    d.textRead = d.text;
    return true;
}

// A newer edit of marks or orientation made elsewhere wins over the queued one.
void Core::settleNewerEdit(SidecarDraft& d, Pending& p) {
    bool conflict = false;
    if (p.since && d.bytes && d.mtime && *d.mtime - *p.since > newerEditMargin) {
        auto stamp = s.stamps.find(d.path);
        if (stamp != s.stamps.end() && SidecarStamp::ofBytes(*d.bytes, *d.mtime).sameBytes(stamp->second)) {
            conflict = false;  // the queue's own last write
        } else if (!p.before) {
            conflict = true;
        } else if (!SidecarMarks::read(*d.bytes).value_or(Marks::unmarked).sameRating(*p.before)) {
            conflict = true;
        } else {
            const auto held = SidecarMarks::orientation(*d.bytes);
            conflict = p.orientation && held && *held != *p.orientation;
        }
    }
    if (conflict) {
        p.marks.reset();
        p.fields = MarkFields();
        p.orientation.reset();
        s.lost.insert(d.path);
        tell(setup.onNewer, d.photo);
    } else if (p.since && ((p.marks && !p.fields.isEmpty()) || p.orientation)) {
        s.lost.erase(d.path);
    }
    d.isLost = s.lost.count(d.path) != 0;
}

// The sidecar as the queue first met it: whole when nobody touched it since, otherwise only
// its marks.
void Core::restoreOriginal(SidecarDraft& d) {
    auto original = s.originals.find(d.path);
    if (original == s.originals.end()) return;
    auto last = s.lastWritten.find(d.path);
    const bool untouched = last != s.lastWritten.end() && last->second == d.bytes && !s.extra.count(d.path);
    if (untouched && original->second) {
        d.text = utf8Text(*original->second);
    } else if (untouched) {
        d.text.reset();
        d.deleteSidecar = d.bytes.has_value();
    } else if (d.text) {
        auto restored = withOriginalMarks(*d.text, original->second ? utf8Text(*original->second) : std::nullopt);
        if (!restored) {
            recordFailure(d.photo, "campo XMP non modificabile", std::nullopt);
        } else if (*restored != *d.text) {
            SidecarPatch::stampMetadataDate(now(), *restored);
            d.text = std::move(restored);
        }
    }
}

// Marks, orientation, family keyword and IPTC into the text; false when the sidecar is no XMP
// (recorded as a failure).
bool Core::applyEdits(SidecarDraft& d, Pending& p) {
    if (p.marks && !p.fields.isEmpty()) {
        MarkFields fields = p.fields;
        Marks current = Marks::unmarked;
        if (d.text) current = SidecarMarks::read(bytesOf(*d.text)).value_or(Marks::unmarked);
        else fields = MarkFields::rating;
        const bool unchanged = (p.marks->changedFields(current) & fields).isEmpty();
        if (!unchanged && !(d.deleteSidecar && p.marks->isEmpty())) {
            auto marked = SidecarPatch::setMarks(*p.marks, fields, s.profile, now(), d.text, false);
            if (!marked) {
                if (!d.refuse(*this, p)) return false;
                p.marks.reset();
                p.fields = MarkFields();
            } else {
                d.text = std::move(marked);
                d.deleteSidecar = false;
            }
        }
    }
    if (p.orientation) {
        auto turned = SidecarPatch::setOrientation(*p.orientation, now(), d.text);
        if (!turned) {
            if (!d.refuse(*this, p)) return false;
            p.orientation.reset();
        } else {
            if ((!d.text || *turned != *d.text) && d.hasOriginal) s.extra.insert(d.path);
            d.text = std::move(turned);
            d.deleteSidecar = false;
        }
    }
    if (p.keyword && (*p.keyword || d.text)) {
        auto keyworded = SidecarKeywords::setFamilyKeyword(*p.keyword, now(), d.text);
        if (!keyworded) {
            if (!d.refuse(*this, p)) return false;
            p.keyword.reset();
        } else {
            if ((!d.text || *keyworded != *d.text) && d.hasOriginal) s.extra.insert(d.path);
            d.text = std::move(keyworded);
            d.deleteSidecar = false;
        }
    }
    return !p.iptc || applyIPTC(d, p);
}

bool Core::applyIPTC(SidecarDraft& d, Pending& p) {
    const std::string base = d.text ? *d.text : std::string(SidecarPatch::templateText);
    auto patched = SidecarIPTC::apply(*p.iptc, now(), d.text);
    if (!patched) {
        const auto description = base.find("<rdf:Description");
        if (description == std::string::npos || !SidecarPatch::startTag(base, description)) return d.notXMP(*this, p);
        // An XMP sidecar whose IPTC property has a form that cannot be edited: the rest of
        // the change is still written, the patch is dropped for good.
        p.iptc.reset();
        recordFailure(d.photo, "campo IPTC non modificabile: " + d.sidecarName, std::nullopt);
        tell(setup.onUnwritable, d.photo, Unwritable::iptc);
    } else if (*patched != base) {
        if (d.hasOriginal) s.extra.insert(d.path);
        d.text = std::move(patched);
        d.patchedIPTC = true;
    }
    return true;
}

// Removes, leaves or safely replaces the sidecar, and notes what was written.
void Core::finishSidecar(SidecarDraft& d, const Pending& p) {
    const std::string changedText = "sidecar cambiato da un altro programma: " + d.sidecarName;
    if (d.deleteSidecar && !d.patchedIPTC) {
        // Only the sidecar that was read goes: one saved since by another program stays.
        struct stat st {};
        if (sys::lstat(d.sidecar.c_str(), &st) == 0 &&
            (!d.asRead.identity || fileops::OnDiskIdentity::of(st) != *d.asRead.identity)) {
            recordFailure(d.photo, changedText, std::nullopt);
            return;
        }
        if (sys::unlink(d.sidecar.c_str()) != 0 && errno != ENOENT) {
            recordFailure(d.photo, std::strerror(errno), std::nullopt);
            return;
        }
        ++s.writes;
        if (d.hasOriginal) s.lastWritten.insert_or_assign(d.path, std::nullopt);
        s.stamps.insert_or_assign(d.path, SidecarStamp::absent());
        noteWritten(Written{d.photo, SidecarStamp::absent(), p.since}, d.sidecar.parent_path(), d.isLost);
        return;
    }

    if (!d.text || d.text == d.textRead) {
        if (!p.since || d.isLost) return;
        const SidecarStamp stamp =
            d.bytes ? SidecarStamp::ofBytes(*d.bytes, d.mtime.value_or(now())) : SidecarStamp::absent();
        noteWritten(Written{d.photo, stamp, p.since}, std::nullopt, false);
        return;
    }

    const std::span<const std::uint8_t> written = bytesOf(*d.text);
    try {
        replace(written, d.sidecar, true, d.asRead);
    } catch (const ChangedOnDisk&) {
        recordFailure(d.photo, changedText, p);
        return;
    } catch (const OwnerNotKept&) {
        // Written by this user it would change hands: left as it is, as a read-only one is.
        recordFailure(d.photo, "sidecar di un altro utente: " + d.sidecarName, p);
        return;
    } catch (const std::exception& e) {
        recordFailure(d.photo, e.what(), p);
        return;
    }
    ++s.writes;
    if (d.hasOriginal)
        s.lastWritten.insert_or_assign(d.path, std::vector<std::uint8_t>(written.begin(), written.end()));
    const SidecarStamp stamp = SidecarStamp::read(d.sidecar).value_or(SidecarStamp::ofBytes(written, now()));
    s.stamps.insert_or_assign(d.path, stamp);
    noteWritten(Written{d.photo, stamp, p.since}, d.sidecar.parent_path(), d.isLost);
}

}  // namespace varnelt::SidecarWriter
