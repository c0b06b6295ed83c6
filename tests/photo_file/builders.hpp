#pragma once
// Small byte builders for the photo_file tests: TIFF blocks with chosen directories and values,
// JPEG segment lists, ISO boxes and PNG chunks.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "photo_file/photo_file_error.hpp"

namespace varnelt {
// Readable failures for comparisons of errors.
inline void PrintTo(const PhotoFileError& e, std::ostream* os) { *os << '"' << e.what() << '"'; }
}  // namespace varnelt

namespace varnelt::test {

// The PhotoFileError that f throws; a test failure when it throws none.
template <class F>
PhotoFileError thrown(F&& f) {
    try {
        f();
    } catch (const PhotoFileError& e) { return e; }
    ADD_FAILURE() << "nothing thrown";
    return PhotoFileError::io("nothing thrown");
}

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string textOf(const ByteVector& b) { return {b.begin(), b.end()}; }
// Byte by byte: g++ 12 at -O2 takes a range insert of a few characters into a vector still
// empty for an overflow (-Wstringop-overflow).
inline void appendText(ByteVector& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}
inline void appendBE16(ByteVector& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
inline void appendBE32(ByteVector& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

// Writes a TIFF block in either byte order. Directories and values go wherever the test puts
// them; offsets are relative to the block's start.
class TiffWriter {
public:
    struct Tag {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        ByteVector value;  // raw bytes in the block's order; up to 4 bytes go inside the entry
    };
    struct Placed {
        std::uint32_t offset;  // of the directory
        std::uint32_t nextAt;  // of its next-directory field
        std::vector<std::uint32_t> entryAt;
    };

    explicit TiffWriter(bool big = false, std::uint16_t magic = 42) : big_(big) {
        appendText(data, big ? "MM" : "II");
        put16(magic);
        put32(0);
    }

    // A piece without a header that will sit at origin in the file: offsets count from there.
    static TiffWriter piece(bool big, std::uint32_t origin) {
        TiffWriter w(big);
        w.data.clear();
        w.origin_ = origin;
        return w;
    }

    ByteVector data;

    std::uint32_t here() const { return origin_ + static_cast<std::uint32_t>(data.size()); }
    void put16(std::uint32_t v) {
        if (big_) appendBE16(data, v);
        else {
            data.push_back(std::uint8_t(v));
            data.push_back(std::uint8_t(v >> 8));
        }
    }
    void put32(std::uint32_t v) {
        if (big_) appendBE32(data, v);
        else
            for (int s = 0; s < 32; s += 8) data.push_back(std::uint8_t(v >> s));
    }
    void set32(std::uint32_t at, std::uint32_t v) {
        at -= origin_;
        for (int i = 0; i < 4; ++i) data[at + i] = std::uint8_t(v >> (big_ ? 24 - 8 * i : 8 * i));
    }
    void setFirstIFD(std::uint32_t offset) { set32(4, offset); }

    ByteVector shorts(std::initializer_list<std::uint32_t> values) const {
        ByteVector out;
        for (auto v : values) {
            if (big_) appendBE16(out, v);
            else {
                out.push_back(std::uint8_t(v));
                out.push_back(std::uint8_t(v >> 8));
            }
        }
        return out;
    }
    ByteVector longs(std::initializer_list<std::uint32_t> values) const {
        ByteVector out;
        for (auto v : values) {
            if (big_) appendBE32(out, v);
            else
                for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(v >> s));
        }
        return out;
    }
    Tag shortTag(std::uint16_t tag, std::initializer_list<std::uint32_t> values) const {
        return {tag, 3, static_cast<std::uint32_t>(values.size()), shorts(values)};
    }
    Tag longTag(std::uint16_t tag, std::initializer_list<std::uint32_t> values, std::uint16_t type = 4) const {
        return {tag, type, static_cast<std::uint32_t>(values.size()), longs(values)};
    }
    static Tag asciiTag(std::uint16_t tag, std::string_view text) {
        ByteVector v(text.begin(), text.end());
        v.push_back(0);
        return {tag, 2, static_cast<std::uint32_t>(v.size()), v};
    }
    static Tag bytesTag(std::uint16_t tag, std::string_view text, std::uint16_t type = 1) {
        return {tag, type, static_cast<std::uint32_t>(text.size()), ByteVector(text.begin(), text.end())};
    }

    // Appends a directory (word-aligned) and, after it, the values that do not fit their entry.
    Placed ifd(const std::vector<Tag>& tags, std::uint32_t next = 0) {
        if (here() % 2) data.push_back(0);
        Placed placed{here(), 0, {}};
        put16(static_cast<std::uint32_t>(tags.size()));
        std::vector<std::pair<std::uint32_t, const Tag*>> outOfLine;
        for (const auto& t : tags) {
            placed.entryAt.push_back(here());
            put16(t.tag);
            put16(t.type);
            put32(t.count);
            if (t.value.size() <= 4) {
                ByteVector v = t.value;
                v.resize(4, 0);
                data.insert(data.end(), v.begin(), v.end());
            } else {
                outOfLine.emplace_back(here(), &t);
                put32(0);
            }
        }
        placed.nextAt = here();
        put32(next);
        for (auto [at, t] : outOfLine) {
            if (here() % 2) data.push_back(0);
            set32(at, here());
            data.insert(data.end(), t->value.begin(), t->value.end());
        }
        return placed;
    }

private:
    bool big_;
    std::uint32_t origin_ = 0;
};

// A JPEG made of SOI, the given segments (marker, payload), SOS and some scan bytes.
struct JpegSegmentSpec {
    std::uint8_t marker;
    ByteVector payload;
};
inline ByteVector segmentBytes(std::uint8_t marker, const ByteVector& payload) {
    ByteVector out = {0xFF, marker};
    appendBE16(out, static_cast<std::uint32_t>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
inline ByteVector scanTail() {
    ByteVector out = {0xFF, 0xDA};
    appendBE16(out, 8);
    for (std::uint8_t b : {1, 1, 0, 0, 63, 0}) out.push_back(b);
    for (int i = 0; i < 200; ++i) out.push_back(std::uint8_t(i * 37 + 11));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}
inline ByteVector jpeg(const std::vector<JpegSegmentSpec>& segments, bool withScan = true) {
    ByteVector out = {0xFF, 0xD8};
    for (const auto& s : segments) {
        auto b = segmentBytes(s.marker, s.payload);
        out.insert(out.end(), b.begin(), b.end());
    }
    if (withScan) {
        auto tail = scanTail();
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}
inline ByteVector withSignature(std::string_view signature, std::string_view body) {
    ByteVector out(signature.begin(), signature.end());
    appendText(out, body);
    return out;
}
inline ByteVector jfifPayload() { return bytesOf(std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14)); }

// A small XMP packet with the usual wrapper and a padded trailer.
inline std::string packet(std::string_view body, std::size_t padding = 0) {
    std::string p =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    p += body;
    p += "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
    p += std::string(padding, ' ');
    if (padding) p += "\n";
    p += "<?xpacket end=\"w\"?>";
    return p;
}

// ISO box and PNG chunk bytes.
inline ByteVector box(std::string_view type, const ByteVector& content) {
    ByteVector out;
    appendBE32(out, static_cast<std::uint32_t>(content.size() + 8));
    appendText(out, type);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
inline ByteVector pngChunk(std::string_view type, const ByteVector& data) {
    ByteVector out;
    appendBE32(out, static_cast<std::uint32_t>(data.size()));
    appendText(out, type);
    out.insert(out.end(), data.begin(), data.end());
    appendBE32(out, 0);  // checksums are not verified by the walker
    return out;
}
inline ByteVector pngSignature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

inline ByteVector concat(std::initializer_list<ByteVector> parts) {
    ByteVector out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace varnelt::test
