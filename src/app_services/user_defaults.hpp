#pragma once
// The application's user defaults: one store of settings by key, shared by the application
// services, the workspace model and the windows. On disk it is a JSON object in
// configHome()/Varnelt Rivodi/settings.json, read and written by QSettings through a format of
// ours, so that a Boolean stays a Boolean and a dictionary stays a dictionary (the INI format
// would turn both into texts). Tests use the in-memory store.
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace varnelt {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored value; an invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
    // Writes pending changes and takes in those of other processes (the file store only).
    virtual void sync() {}

    // Typed reads: absent when the key is missing or holds a value of another type (a text
    // "true" is no Boolean, a list with a number in it is no list of texts).
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    // The store of the running application (the file store), made on first use.
    static UserDefaults& standard();
};

// The settings file through QSettings. An existing file that is not a JSON object is moved
// aside ("settings.damaged.json") before it is opened, so that its content is kept and the
// application starts from empty settings.
class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(const std::filesystem::path& file);
    ~FileUserDefaults() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;
    void sync() override;

    // configHome()/Varnelt Rivodi/settings.json
    static std::filesystem::path standardFile();

private:
    std::unique_ptr<QSettings> settings_;
};

class MemoryUserDefaults final : public UserDefaults {
public:
    MemoryUserDefaults() = default;
    explicit MemoryUserDefaults(QVariantMap values) : values_(std::move(values)) {}

    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override { values_.insert(key, value); }
    void remove(const QString& key) override { values_.remove(key); }
    bool contains(const QString& key) const override { return values_.contains(key); }
    QStringList keys() const override { return values_.keys(); }

private:
    QVariantMap values_;
};

// The JSON form of the settings file.
namespace SettingsFormat {

// The top-level members of a JSON object as settings: Booleans as bool, integers as qlonglong
// (qulonglong above its range), other numbers as double, texts as QString, arrays as
// QVariantList, objects as QVariantMap, null as an invalid QVariant. Absent when the bytes are
// not a JSON object.
std::optional<QVariantMap> read(std::span<const std::uint8_t> bytes);
// The settings as one pretty-printed JSON object with sorted keys and a final line feed.
// Values of types JSON has no place for are written as their text, or as null.
std::string write(const QVariantMap& values);

// The format registered with QSettings, once per process.
QSettings::Format format();

}  // namespace SettingsFormat

}  // namespace varnelt
