#pragma once
// Photos for the capture-time tests: the dates every fixture carries, and CR3, RAF and HEIF
// files built byte by byte in the layouts those formats use (exiftool reads them back).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "photo_file/builders.hpp"
#include "photo_file/tiff_structure.hpp"
#include "support/test_support.hpp"

namespace varnelt::test {

inline constexpr std::string_view kTaken = "2023:06:01 10:00:00";
inline constexpr std::string_view kModified = "2023:06:02 09:00:00";
inline constexpr std::string_view kTakenISO = "2023-06-01T10:00:00";

#ifdef VARNELT_FIXTURES
inline std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(VARNELT_FIXTURES) / name;
}
#endif

// A packet with the two XMP dates as elements; with exif false only xmp:CreateDate, so that
// every prefix in it is one a CR3 head reader knows.
inline std::string datePacket(bool exif = true) {
    std::string p =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"";
    if (exif) p += "\n    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
    p += "\n    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
    if (exif) p += "   <exif:DateTimeOriginal>2023-06-01T10:00:00+02:00</exif:DateTimeOriginal>\n";
    p += "   <xmp:CreateDate>2023-06-01T10:00:00.50+02:00</xmp:CreateDate>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
    return p;
}

inline TiffWriter::Tag rational(const TiffWriter& w, std::uint16_t tag, std::uint32_t n, std::uint32_t d,
                                std::uint16_t type = 5) {
    return {tag, type, 1, w.longs({n, d})};
}

// The EXIF directory of a camera: both capture dates, their offsets and sub-seconds, and the
// exposure values a CR3 head reader gives.
inline std::vector<TiffWriter::Tag> exifTags(const TiffWriter& w, std::string_view taken = kTaken) {
    return {
        rational(w, 33434, 1, 250),
        rational(w, 33437, 28, 10),
        w.shortTag(34850, {3}),
        w.shortTag(34855, {400}),
        TiffWriter::asciiTag(36867, taken),
        TiffWriter::asciiTag(36868, taken),
        TiffWriter::asciiTag(36880, "+02:00"),
        TiffWriter::asciiTag(36881, "+02:00"),
        TiffWriter::asciiTag(36882, "+02:00"),
        rational(w, 37380, static_cast<std::uint32_t>(-2), 3, 10),
        w.shortTag(37383, {5}),
        w.shortTag(37385, {16}),
        rational(w, 37386, 50, 1),
        TiffWriter::asciiTag(37520, "50"),
        TiffWriter::asciiTag(37521, "50"),
        TiffWriter::asciiTag(37522, "50"),
        w.shortTag(40961, {1}),
        w.shortTag(41986, {0}),
        w.shortTag(41987, {0}),
        w.shortTag(41989, {50}),
        TiffWriter::asciiTag(42033, "012345678901"),
        TiffWriter::asciiTag(42036, "RF50mm F1.8 STM"),
        TiffWriter::asciiTag(42037, "0000000000"),
    };
}

// A whole EXIF block: IFD0 with the modification date and the pointer to the EXIF directory.
inline ByteVector exifBlock(bool big = false) {
    TiffWriter w(big);
    auto ifd0 = w.ifd({TiffWriter::asciiTag(306, kModified), w.longTag(34665, {0})});
    w.setFirstIFD(ifd0.offset);
    auto exif = w.ifd(exifTags(w));
    w.set32(ifd0.entryAt[1] + 8, exif.offset);
    return w.data;
}

// A JPEG with an Exif APP1 and an XMP APP1.
inline ByteVector jpegWithDates() {
    return jpeg({{0xE0, jfifPayload()},
                 {0xE1, withSignature(std::string_view("Exif\0\0", 6), textOf(exifBlock(true)))},
                 {0xE1, withSignature(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29), datePacket())}});
}

inline ByteVector fullBox(std::string_view type, std::uint32_t versionAndFlags, const ByteVector& content) {
    ByteVector body;
    appendBE32(body, versionAndFlags);
    body.insert(body.end(), content.begin(), content.end());
    return box(type, body);
}

inline ByteVector uuidBox(const std::uint8_t (&uuid)[16], const ByteVector& content) {
    ByteVector body(uuid, uuid + 16);
    body.insert(body.end(), content.begin(), content.end());
    return box("uuid", body);
}

inline constexpr std::uint8_t kCanonUUID[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                                0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};
inline constexpr std::uint8_t kXMPUUID[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

struct CR3Options {
    bool exifInXMP = true;             // an exif: name in the packet
    std::size_t moovPadding = 0;       // a "free" box inside moov of this many bytes
    std::uint32_t mdatSize = 0;        // declared size of mdat (0: its content)
    std::vector<TiffWriter::Tag> gps;  // CMT4; empty: GPSVersionID only
    std::uint16_t iso = 400;
    ByteVector trailingCanonBox;    // another child of the Canon box, after CMT4
    ByteVector cmt2Tail;            // bytes inside CMT2 after its TIFF block
    bool uuidAfterMoov = false;     // another uuid box between moov and the XMP box
    bool bigBoxBeforeMdat = false;  // a "free" box of 1 MiB and one byte before mdat
};

inline ByteVector tiffWith(const std::vector<TiffWriter::Tag>& tags) {
    TiffWriter w;
    w.setFirstIFD(w.ifd(tags).offset);
    return w.data;
}

// ftyp "crx ", moov > uuid (Canon) > CMT1 (IFD0), CMT2 (EXIF), CMT3 (maker notes), CMT4 (GPS);
// then the XMP uuid and mdat.
inline ByteVector cr3(const CR3Options& o = {}) {
    ByteVector ftypBody;
    appendText(ftypBody, "crx ");
    appendBE32(ftypBody, 1);
    appendText(ftypBody, "crx isom");
    TiffWriter w;
    auto cmt1 =
        tiffWith({w.longTag(256, {6000}), w.longTag(257, {4000}), TiffWriter::asciiTag(271, "Canon"),
                  TiffWriter::asciiTag(272, "Canon EOS R6"), w.shortTag(274, {1}), TiffWriter::asciiTag(306, kModified),
                  TiffWriter::asciiTag(315, "Anna Rossi"), TiffWriter::asciiTag(33432, "(c) 2023 Anna Rossi")});
    auto exif = exifTags(w);
    for (auto& t : exif)
        if (t.tag == 34855) t = w.shortTag(34855, {o.iso});
    auto cmt2 = concat({tiffWith(exif), o.cmt2Tail});
    auto cmt3 = tiffWith({w.shortTag(180, {1})});
    auto cmt4 = tiffWith(o.gps.empty() ? std::vector<TiffWriter::Tag>{{0, 1, 4, {2, 3, 0, 0}}} : o.gps);
    ByteVector canon =
        concat({box("CMT1", cmt1), box("CMT2", cmt2), box("CMT3", cmt3), box("CMT4", cmt4), o.trailingCanonBox});
    ByteVector moovBody = uuidBox(kCanonUUID, canon);
    if (o.moovPadding) moovBody = concat({moovBody, box("free", ByteVector(o.moovPadding - 8, 0))});
    ByteVector mdatBody(64, 0x5A);
    ByteVector mdat = box("mdat", mdatBody);
    if (o.mdatSize) {
        mdat[0] = std::uint8_t(o.mdatSize >> 24);
        mdat[1] = std::uint8_t(o.mdatSize >> 16);
        mdat[2] = std::uint8_t(o.mdatSize >> 8);
        mdat[3] = std::uint8_t(o.mdatSize);
    }
    const std::uint8_t other[16] = {0xEA, 0xF4, 0x2B, 0x5E, 0x1C, 0x98, 0x4B, 0x88,
                                    0xB9, 0xFB, 0xB7, 0xDC, 0x40, 0x6E, 0x4D, 0x16};
    return concat({box("ftyp", ftypBody), box("moov", moovBody),
                   o.uuidAfterMoov ? uuidBox(other, ByteVector(8, 0)) : ByteVector{},
                   uuidBox(kXMPUUID, bytesOf(datePacket(o.exifInXMP))),
                   o.bigBoxBeforeMdat ? box("free", ByteVector(1'048'569, 0)) : ByteVector{}, mdat});
}

// "FUJIFILMCCD-RAW " header, the JPEG preview (with the dates) at its offset, and a raw TIFF
// block (its directory, then rawData) with its offset at byte 100 and its length at 104.
inline ByteVector raf(const std::vector<TiffWriter::Tag>& rawTags = {}, const ByteVector& tail = {},
                      const ByteVector& rawData = {}) {
    ByteVector out;
    appendText(out, "FUJIFILMCCD-RAW 0201FF383501");
    ByteVector model(32, 0);
    std::string name = "X-T4";
    std::copy(name.begin(), name.end(), model.begin());
    out.insert(out.end(), model.begin(), model.end());
    appendText(out, "0100");
    out.resize(84, 0);
    const ByteVector preview = jpegWithDates();
    std::vector<TiffWriter::Tag> tags = {TiffWriter{}.longTag(256, {16}), TiffWriter{}.longTag(257, {16})};
    tags.insert(tags.end(), rawTags.begin(), rawTags.end());
    const ByteVector rawBlock = concat({tiffWith(tags), rawData});
    const std::uint32_t jpegAt = 160;
    const std::uint32_t rawAt = jpegAt + static_cast<std::uint32_t>(preview.size()) + 16;
    appendBE32(out, jpegAt);
    appendBE32(out, static_cast<std::uint32_t>(preview.size()));
    appendBE32(out, 0);  // no CFA header directory
    appendBE32(out, 0);
    appendBE32(out, rawAt);
    appendBE32(out, static_cast<std::uint32_t>(rawBlock.size()));
    out.resize(jpegAt, 0);
    out.insert(out.end(), preview.begin(), preview.end());
    out.resize(rawAt, 0);
    out.insert(out.end(), rawBlock.begin(), rawBlock.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// ftyp "heic", meta (handler, primary item, item infos: an image, an Exif item and an XMP item;
// item locations into mdat), then mdat with the items.
inline ByteVector heif() {
    ByteVector ftypBody;
    appendText(ftypBody, "heic");
    appendBE32(ftypBody, 0);
    appendText(ftypBody, "mif1heic");

    const ByteVector image(32, 0x11);
    ByteVector exifItem = {0, 0, 0, 6};
    appendText(exifItem, std::string_view("Exif\0\0", 6));
    const ByteVector block = exifBlock();
    exifItem.insert(exifItem.end(), block.begin(), block.end());
    const ByteVector xmpItem = bytesOf(datePacket());

    auto infe = [](std::uint16_t id, std::string_view type, std::string_view content) {
        ByteVector b;
        appendBE16(b, id);
        appendBE16(b, 0);
        appendText(b, type);
        appendText(b, "");
        b.push_back(0);  // empty item name
        if (!content.empty()) {
            appendText(b, content);
            b.push_back(0);
        }
        return fullBox("infe", 2u << 24, b);
    };
    ByteVector iinfBody;
    appendBE16(iinfBody, 3);
    iinfBody = concat({iinfBody, infe(1, "hvc1", ""), infe(2, "Exif", ""), infe(3, "mime", "application/rdf+xml")});
    ByteVector pitmBody;
    appendBE16(pitmBody, 1);
    ByteVector hdlrBody(4, 0);
    appendText(hdlrBody, "pict");
    hdlrBody.resize(hdlrBody.size() + 13, 0);

    // The locations depend on where mdat starts: build once with zeros to learn the size.
    auto build = [&](std::uint32_t mdatData) {
        ByteVector ilocBody = {0x44, 0x00};  // offset and length sizes 4, no base offset
        appendBE16(ilocBody, 3);
        std::uint32_t at = mdatData;
        for (auto [id, size] :
             {std::pair<std::uint16_t, std::size_t>{1, image.size()}, {2, exifItem.size()}, {3, xmpItem.size()}}) {
            appendBE16(ilocBody, id);
            appendBE16(ilocBody, 0);  // data reference
            appendBE16(ilocBody, 1);  // one extent
            appendBE32(ilocBody, at);
            appendBE32(ilocBody, static_cast<std::uint32_t>(size));
            at += static_cast<std::uint32_t>(size);
        }
        ByteVector meta = fullBox("meta", 0,
                                  concat({fullBox("hdlr", 0, hdlrBody), fullBox("pitm", 0, pitmBody),
                                          fullBox("iinf", 0, iinfBody), fullBox("iloc", 0, ilocBody)}));
        return concat({box("ftyp", ftypBody), meta, box("mdat", concat({image, exifItem, xmpItem}))});
    };
    const ByteVector sized = build(0);
    const auto mdatData = static_cast<std::uint32_t>(sized.size() - image.size() - exifItem.size() - xmpItem.size());
    return build(mdatData);
}

// Points the first entry with the tag, in the TIFF block at base, at an absolute offset.
inline void repoint(ByteVector& file, std::int64_t base, std::uint16_t tag, std::int64_t target) {
    TIFFStructure tiff(Bytes(file), base);
    for (const auto& ifd : tiff.ifds)
        if (const auto* e = ifd.entry(tag)) {
            auto v = tiff.encode32(static_cast<std::uint32_t>(target - base));
            std::copy(v.begin(), v.end(), file.begin() + e->entryOffset + 8);
            return;
        }
    ADD_FAILURE() << "no tag " << tag;
}

inline std::int64_t find(const ByteVector& file, std::string_view text, std::int64_t from = 0) {
    auto it = std::search(file.begin() + from, file.end(), text.begin(), text.end());
    return it == file.end() ? -1 : it - file.begin();
}

inline const std::string kElsewhere = "2023:07:04 12:00:00";

// The date text with its closing NUL, 20 bytes.
inline ByteVector dateText() {
    ByteVector b = bytesOf(kElsewhere);
    b.push_back(0);
    return b;
}

// A TIFF whose DateTimeOriginal points into its first strip, where a date text now stands.
inline ByteVector dateInFirstStrip(ByteVector file) {
    const auto strip = TIFFStructure(Bytes(file), 0).imageDataRanges().front().start;
    const ByteVector text = dateText();
    std::copy(text.begin(), text.end(), file.begin() + strip);
    repoint(file, 0, 36867, strip);
    return file;
}

// A RAF whose raw block places a 64-byte strip after its directory, with its DateTimeOriginal
// pointing into it.
inline ByteVector rafWithDateInStrip() {
    ByteVector strip = dateText();
    strip.resize(64, 0x3C);
    TiffWriter w;
    std::vector<TiffWriter::Tag> tags = {w.longTag(273, {0}), w.longTag(279, {64}),
                                         TiffWriter::asciiTag(36867, kTaken)};
    ByteVector file = raf(tags, {}, strip);
    const std::int64_t base = *Bytes(file).uint32(100, true);
    const std::int64_t at = static_cast<std::int64_t>(file.size()) - 64;
    TIFFStructure tiff(Bytes(file), base);
    const auto v = tiff.encode32(static_cast<std::uint32_t>(at - base));
    std::copy(v.begin(), v.end(), file.begin() + tiff.ifds.front().entry(273)->entryOffset + 8);
    repoint(file, base, 36867, at);
    return file;
}

#ifdef VARNELT_FIXTURES
struct Photo {
    std::string name;
    ByteVector bytes;
};

// One photo of every format with the same dates: the exiftool fixtures and the built ones.
inline std::vector<Photo> everyPhoto() {
    return {{"capture_dates.jpg", readBytes(fixturePath("capture_dates.jpg"))},
            {"capture_dates.tif", readBytes(fixturePath("capture_dates.tif"))},
            {"capture_dates.dng", readBytes(fixturePath("capture_dates.dng"))},
            {"capture_dates.png", readBytes(fixturePath("capture_dates.png"))},
            {"built.cr3", cr3()},
            {"built.raf", raf()},
            {"built.heic", heif()}};
}
#endif

}  // namespace varnelt::test
