#pragma once
// Family notifications between processes: a post is delivered to this process's observers at
// once and sent as a session-bus signal carrying the name; signals from other processes reach
// the observers here on the main thread. Our own signal coming back from the bus is dropped, so
// a post arrives once. Names outside the family's prefix, or longer than 255 bytes, are ignored
// both ways. Without a session bus the notifications stay inside the process.
#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <string>
#include <string_view>

#include "platform/family_notifications.hpp"

class QDBusMessage;

namespace varnelt {

class DBusFamilyNotifications final : public QObject, public FamilyNotifications {
    Q_OBJECT
public:
    // Builds one on the main thread, which is where bus signals are delivered.
    explicit DBusFamilyNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DBusFamilyNotifications() override;

    // Any thread.
    void post(const std::string& name) override;
    Observation observe(const std::string& name, Handler handler) override;

    // Whether posts leave the process.
    bool isOnBus() const { return onBus_; }
    // "com.varnelt." followed by something, at most 255 bytes.
    static bool isFamilyName(std::string_view name);

    // Installs one as the process-wide instance; returns it.
    static std::shared_ptr<DBusFamilyNotifications> installStandard();

    static constexpr std::size_t maxNameBytes = 255;

private Q_SLOTS:
    void received(const QString& name, const QDBusMessage& message);

private:
    QDBusConnection bus_;
    bool onBus_ = false;
    QString ownName_;
    InProcessNotifications local_;
};

}  // namespace varnelt
