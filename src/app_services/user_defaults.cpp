/*
 * Settings pass between a JSON file and QVariants here. QSettings calls readDevice and writeDevice
 * through the format registered by format(), and these go through SettingsFormat::read and write,
 * which walk the values with toVariant and toJson. FileUserDefaults tests the file with the same
 * read before QSettings opens it, so both agree on what is readable. The typed reads of
 * UserDefaults compare the type id of the stored variant and do not convert, so they depend on
 * toVariant and toJson keeping booleans, texts, lists and maps apart.
 */
#include "app_services/user_defaults.hpp"

#include <cmath>
#include <limits>

#include <QDateTime>
#include <QIODevice>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "platform/folders.hpp"
#include "platform/json_writer.hpp"
#include "platform/unicode.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

QVariant toVariant(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
    case T::boolean: return value.get<bool>();
    case T::number_integer: return static_cast<qlonglong>(value.get<std::int64_t>());
    // The parser delivers non-negative integers as unsigned, so a plain 5 arrives here and becomes
    // a qlonglong just as -5 does above. A number past the signed range, such as
    // 9223372036854775808, stays unsigned because the cast would make it negative.
    case T::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max())) return static_cast<qlonglong>(u);
        return static_cast<qulonglong>(u);
    }
    case T::number_float: return value.get<double>();
    case T::string: return QString::fromStdString(value.get_ref<const std::string&>());
    case T::array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(value.size()));
        for (const auto& item : value) list.append(toVariant(item));
        return list;
    }
    case T::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(*it));
        return map;
    }
    case T::null:
    case T::binary:
    case T::discarded: break;
    }
    return {};
}

std::string utf8(const QString& text) { return text.toStdString(); }

nlohmann::json toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType: return nullptr;
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = value.toDouble();
        // JSON has no infinity or NaN: they are stored as null and come back as an invalid
        // QVariant.
        if (!std::isfinite(d)) return nullptr;
        return d;
    }
    case QMetaType::QString: return utf8(value.toString());
    case QMetaType::QByteArray: {
        QByteArray bytes = value.toByteArray();
        std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return unicode::toUTF8(unicode::toUTF32(view));
    }
    // ISODate leaves out the milliseconds, and after a reload the value is a QString, no longer a
    // QDateTime.
    case QMetaType::QDateTime: return utf8(value.toDateTime().toUTC().toString(Qt::ISODate));
    case QMetaType::QUrl: return utf8(value.toUrl().toString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        auto list = nlohmann::json::array();
        for (const QVariant& item : value.toList()) list.push_back(toJson(item));
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        auto object = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) object[utf8(it.key())] = toJson(it.value());
        return object;
    }
    default: break;
    }
    // Types without a case of their own, a QDate for instance, end as text where Qt can convert
    // them. The rest become null, so one odd value does not stop the whole write.
    if (value.canConvert<QString>()) return utf8(value.toString());
    return nullptr;
}

bool readDevice(QIODevice& device, QSettings::SettingsMap& map) {
    QByteArray bytes = device.readAll();
    auto values = SettingsFormat::read(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    if (!values) return false;
    map = *values;
    return true;
}

bool writeDevice(QIODevice& device, const QSettings::SettingsMap& map) {
    std::string text;
    // The caller is QSettings, which expects a bool, so the exception ends here. The text is
    // complete before the device gets a byte: a failed conversion writes nothing.
    try {
        text = SettingsFormat::write(map);
    } catch (const std::exception&) { return false; }
    // A partial write counts as a failure too.
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

}  // namespace

std::optional<QVariantMap> SettingsFormat::read(std::span<const std::uint8_t> bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // An empty map is a success, unlike nullopt. Without this test a blank file would fail to
    // parse, and the FileUserDefaults constructor would try to move it aside as damaged.
    if (unicode::trimWhiteSpaceAndNewlines(text).empty()) return QVariantMap{};  // a file not yet written
    auto value = ScritturaSicura::parseJson(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return toVariant(*value).toMap();
}

std::string SettingsFormat::write(const QVariantMap& values) {
    auto object = nlohmann::json::object();
    for (auto it = values.begin(); it != values.end(); ++it) object[utf8(it.key())] = toJson(it.value());
    JsonLayout layout = JsonLayout::prettySorted();
    layout.finalNewline = true;
    return writeJson(object, layout);
}

QSettings::Format SettingsFormat::format() {
    // Qt has a limited number of slots for custom formats, and a second registerFormat call would
    // take another one; the static keeps the first result.
    static const QSettings::Format registered =
        QSettings::registerFormat("json", readDevice, writeDevice, Qt::CaseSensitive);
    return registered;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    // A missing key gives an invalid variant, whose type id does not match either. Calling
    // toBool() without the test would turn the text "true" or the number 1 into true.
    QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    QVariant v = value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<QStringList> UserDefaults::stringListValue(const QString& key) const {
    QVariant v = value(key);
    // A list set during this run may still be a QStringList, while one loaded from the file is a
    // QVariantList, because toVariant makes that of arrays.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList out;
    for (const QVariant& item : v.toList()) {
        // One item of another type rejects the whole list, whereas an empty array gives an empty
        // list.
        if (item.typeId() != QMetaType::QString) return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

std::optional<QVariantMap> UserDefaults::dictionaryValue(const QString& key) const {
    QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    if (v.typeId() == QMetaType::QVariantHash) return v.toMap();
    return std::nullopt;
}

UserDefaults& UserDefaults::standard() {
    static FileUserDefaults store(FileUserDefaults::standardFile());
    return store;
}

FileUserDefaults::FileUserDefaults(const std::filesystem::path& file) {
    // This test has to come before QSettings is created below, which would otherwise open the
    // damaged file itself. A file that yields no bytes, or a blank one, is left in place.
    LetturaSicura current = LetturaSicura::leggi(file);
    if (auto bytes = current.dati(); bytes && !SettingsFormat::read(*bytes)) {
        try {
            ScritturaSicura::spostaDanneggiato(file);
        } catch (const std::exception&) {
            // QSettings leaves a file it cannot read unwritten, so the content is kept either way.
        }
    }
    settings_ = std::make_unique<QSettings>(QString::fromStdString(file.string()), SettingsFormat::format());
}

FileUserDefaults::~FileUserDefaults() = default;

QVariant FileUserDefaults::value(const QString& key) const { return settings_->value(key); }
void FileUserDefaults::setValue(const QString& key, const QVariant& value) { settings_->setValue(key, value); }
// QSettings reads "/" in a key as a group, so removing "a" removes "a/b" as well.
void FileUserDefaults::remove(const QString& key) { settings_->remove(key); }
bool FileUserDefaults::contains(const QString& key) const { return settings_->contains(key); }
QStringList FileUserDefaults::keys() const { return settings_->allKeys(); }
void FileUserDefaults::sync() { settings_->sync(); }

std::filesystem::path FileUserDefaults::standardFile() {
    return folders::configHome() / "Varnelt Rivodi" / "settings.json";
}

}  // namespace varnelt
