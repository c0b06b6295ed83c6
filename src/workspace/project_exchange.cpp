#include "workspace/project_exchange.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include "credit/json_reading.hpp"
#include "platform/byte_span.hpp"
#include "platform/json_writer.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt::workspace {

namespace {

// Bytes in a legacy character set as UTF-8; none when a byte has no character in it. ICU's stop
// callback reports such a byte instead of putting U+FFFD in its place.
std::optional<std::string> fromCharset(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), &ucnv_close);
    if (U_FAILURE(status) || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter.get(), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

[[noreturn]] void inapplicableEncoding() {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence));
}

std::optional<std::string> decodeUnmarked(std::string_view bytes) {
    if (unicode::isValidUTF8(bytes)) return std::string(bytes);
    if (auto text = fromCharset(bytes, "windows-1252")) return text;
    return fromCharset(bytes, "ISO-8859-1");
}

}  // namespace

JSONEncoder makeJSONEncoder() {
    return [](const nlohmann::json& value) { return writeJson(value, JsonLayout::prettySorted()); };
}

std::string encodeProject(const CreditProject& project) { return makeJSONEncoder()(nlohmann::json(project)); }

CreditProject decodeProject(std::string_view bytes) {
    // The family's reader refuses nesting no file of ours has, before the decoder recurses into it.
    const auto json = ScritturaSicura::parseJson(bytesOf(bytes));
    if (!json) CreditJSON::refuse("the bytes are not JSON", nlohmann::json());
    return json->get<CreditProject>();
}

std::string decodeCodeListText(std::string_view bytes) {
    std::optional<std::string> text;
    const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
    if (little || big) text = unicode::fromUTF16(bytes.substr(2), big);
    else if (bytes.find('\0') == std::string_view::npos) text = decodeUnmarked(bytes);
    // A NUL without a mark is binary data or UTF-16 that does not say its byte order.
    if (!text) inapplicableEncoding();
    if (text->starts_with("\uFEFF")) text->erase(0, 3);
    return std::move(*text);
}

}  // namespace varnelt::workspace
