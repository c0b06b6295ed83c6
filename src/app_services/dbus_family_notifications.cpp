/*
 * Joins an in-process notification hub to the session bus. A post goes to local_ first and then
 * out as a signal, while received feeds signals from other processes into the same local_, so
 * observers cannot tell the two apart. The constructor settles in onBus_ whether the bus takes
 * part, and post and the destructor follow it.
 */
#include "app_services/dbus_family_notifications.hpp"

#include <QDBusMessage>

#include <iostream>

namespace varnelt {

namespace {

const QString kPath = QStringLiteral("/com/varnelt/FamilyNotifications");
const QString kInterface = QStringLiteral("com.varnelt.FamilyNotifications");
const QString kSignal = QStringLiteral("Posted");

}  // namespace

DBusFamilyNotifications::DBusFamilyNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    ownName_ = bus_.baseService();
    // The trailing QDBusMessage parameter makes Qt pass the message itself, from which received
    // learns the sender.
    onBus_ = bus_.connect(QString(), kPath, kInterface, kSignal, this, SLOT(received(QString, QDBusMessage)));
    if (!onBus_)
        std::cerr << "varnelt: family notifications stay inside the process: "
                  << bus_.lastError().message().toStdString() << '\n';
}

DBusFamilyNotifications::~DBusFamilyNotifications() {
    if (onBus_) bus_.disconnect(QString(), kPath, kInterface, kSignal, this, SLOT(received(QString, QDBusMessage)));
}

bool DBusFamilyNotifications::isFamilyName(std::string_view name) {
    const std::string_view prefix = "com.varnelt.";
    // The prefix is 12 bytes, so names of 13 to 255 bytes pass and the bare prefix does not.
    return name.size() > prefix.size() && name.size() <= maxNameBytes && name.starts_with(prefix);
}

void DBusFamilyNotifications::post(const std::string& name) {
    if (!isFamilyName(name)) return;
    local_.post(name);
    if (!onBus_) return;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kSignal);
    signal << QString::fromStdString(name);
    bus_.send(signal);
}

FamilyNotifications::Observation DBusFamilyNotifications::observe(const std::string& name, Handler handler) {
    return local_.observe(name, std::move(handler));
}

void DBusFamilyNotifications::received(const QString& name, const QDBusMessage& message) {
    // Our own post was delivered here when it was made.
    if (message.service() == ownName_) return;
    const std::string text = name.toStdString();
    // Posts to local_ and not through post, which would send the name out again and echo it
    // between processes.
    if (isFamilyName(text)) local_.post(text);
}

std::shared_ptr<DBusFamilyNotifications> DBusFamilyNotifications::installStandard() {
    auto notifications = std::make_shared<DBusFamilyNotifications>();
    FamilyNotifications::replaceStandard(notifications);
    return notifications;
}

}  // namespace varnelt
