// A stand-in for the desktop portal's settings on the session bus, for the kit's tests under
// dbus-run-session. Arguments and lines on standard input are settings as
// "<namespace> <key> <u|b|d|s> <value>": the arguments are there from the start, each input line
// changes one and signals SettingChanged. Prints "ready" once the name is on the bus.
#include <cstdio>
#include <map>
#include <utility>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

namespace {

const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

using Key = std::pair<QString, QString>;

// Only the exact word "true" is true. A number that cannot be parsed becomes 0, and a type other
// than u, b or d is kept as a string.
QVariant typed(const QString& type, const QString& text) {
    if (type == u"u") return QVariant::fromValue(text.toUInt());
    if (type == u"b") return QVariant(text == u"true");
    if (type == u"d") return QVariant(text.toDouble());
    return QVariant(text);
}

// As a virtual object it receives every message for its path and picks out the calls itself, with
// no adaptor class or declared slots.
class Settings final : public QDBusVirtualObject {
public:
    std::map<Key, QVariant> values;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false tells Qt the call was not handled, and Qt then answers the caller with
        // an error; true means a reply has been sent here.
        if (message.interface() != interface || message.member() != u"Read" || message.arguments().size() != 2)
            return false;
        const Key key{message.arguments()[0].toString(), message.arguments()[1].toString()};
        const auto found = values.find(key);
        if (found == values.end()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
        } else {
            // Read answers a variant holding the value's variant.
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(found->second))))));
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Settings settings;
    const QStringList arguments = application.arguments().mid(1);
    // Takes the arguments four at a time and drops an incomplete group at the end: of six
    // arguments, only the first four make a setting.
    for (qsizetype i = 0; i + 3 < arguments.size(); i += 4)
        settings.values[{arguments[i], arguments[i + 1]}] = typed(arguments[i + 2], arguments[i + 3]);

    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes up before the name, so a client that waits for the name finds the settings
    // already answering.
    if (!bus.registerVirtualObject(path, &settings) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot register on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a test waiting for "ready" would not get
    // it.
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[512];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        // Zero is the end of input, so closing the pipe stops the process; a read error does the
        // same.
        if (got <= 0) return application.quit();
        // One read can bring several lines, and each becomes its own change and signal.
        for (const QString& entry : QString::fromUtf8(line, got).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(u' ');
            // The split is at each single space, so a value with a space in it makes five parts
            // and the line is skipped.
            if (parts.size() != 4) continue;
            const QVariant value = typed(parts[2], parts[3]);
            // Stored before the signal goes out, so a client that answers the signal with a Read
            // gets the new value.
            settings.values[{parts[0], parts[1]}] = value;
            QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
            // The signal wraps the value in one variant, unlike the two layers in the reply to
            // Read.
            signal << parts[0] << parts[1] << QVariant::fromValue(QDBusVariant(value));
            bus.send(signal);
        }
    });
    return application.exec();
}
