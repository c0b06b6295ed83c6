#include "platform/json_writer.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/unicode.hpp"

namespace varnelt {

namespace {

// Whether each byte is written as itself: no quote, backslash, control character, or a slash
// the layout escapes. Looked up, as every byte of a text asks.
using PlainBytes = std::array<bool, 256>;
constexpr PlainBytes plainBytes(bool escapeSlashes) {
    PlainBytes plain{};
    for (int c = 0x20; c < 256; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    if (escapeSlashes) plain['/'] = false;
    return plain;
}
constexpr PlainBytes kPlain = plainBytes(false), kPlainButSlash = plainBytes(true);

class Writer {
public:
    explicit Writer(const JsonLayout& layout) : layout_(layout) {}

    std::string take() { return std::move(out_); }

    void value(const nlohmann::json& v, int depth) {
        using T = nlohmann::json::value_t;
        switch (v.type()) {
        case T::null: out_ += "null"; break;
        case T::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
        case T::number_integer: out_ += std::to_string(v.get<std::int64_t>()); break;
        case T::number_unsigned: out_ += std::to_string(v.get<std::uint64_t>()); break;
        case T::number_float: number(v.get<double>()); break;
        case T::string: string(v.get_ref<const std::string&>()); break;
        case T::array: array(v, depth); break;
        case T::object: object(v, depth); break;
        case T::binary:
        case T::discarded: throw std::invalid_argument("JSON value cannot be written");
        }
    }

private:
    void newline(int depth) {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void number(double d) {
        // A value such as 3.0 reads back alike as 3, and other readers expect it so.
        if (!std::isfinite(d)) throw std::invalid_argument("JSON cannot hold NaN or infinity");
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            out_ += std::to_string(static_cast<std::int64_t>(d));
            return;
        }
        out_ += nlohmann::json(d).dump();  // shortest text that reads back to the same double
    }

    void string(const std::string& s) {
        if (!unicode::isValidUTF8(s)) throw std::invalid_argument("JSON text is not valid UTF-8");
        static constexpr char digits[] = "0123456789abcdef";
        const PlainBytes& plain = layout_.escapeSlashes ? kPlainButSlash : kPlain;
        out_.push_back('"');
        // Runs of bytes that need no escape go out whole: a journal's packets are mostly such.
        for (std::size_t i = 0; i < s.size();) {
            std::size_t end = i;
            while (end < s.size() && plain[static_cast<unsigned char>(s[end])]) ++end;
            out_.append(s, i, end - i);
            if (end == s.size()) break;
            const auto c = static_cast<unsigned char>(s[end]);
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            case '/': out_ += "\\/"; break;
            default:
                out_ += "\\u00";
                out_.push_back(digits[c >> 4]);
                out_.push_back(digits[c & 0x0F]);
            }
            i = end + 1;
        }
        out_.push_back('"');
    }

    void array(const nlohmann::json& v, int depth) {
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_.push_back('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first) out_.push_back(',');
            first = false;
            if (layout_.pretty) newline(depth + 1);
            value(element, depth + 1);
        }
        if (layout_.pretty) newline(depth);
        out_.push_back(']');
    }

    // nlohmann::json keeps object members in a std::map, which orders them by the bytes of their
    // keys: the sorted layout comes for free, and an unsorted one may as well be sorted.
    void object(const nlohmann::json& v, int depth) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        const char* colon = layout_.pretty && layout_.spacedColon ? " : " : ":";
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out_.push_back(',');
            first = false;
            if (layout_.pretty) newline(depth + 1);
            string(key);
            out_ += colon;
            value(member, depth + 1);
        }
        if (layout_.pretty) newline(depth);
        out_.push_back('}');
    }

    const JsonLayout& layout_;
    std::string out_;
};

}  // namespace

std::string writeJson(const nlohmann::json& value, const JsonLayout& layout) {
    Writer w(layout);
    w.value(value, 0);
    std::string out = w.take();
    if (layout.finalNewline) out.push_back('\n');
    return out;
}

}  // namespace varnelt
