/*
 * Builds the stateless network manager, decides which URLs may be requested and blocks on a reply
 * for a limited time.
 */
#include "app_services/network_session.hpp"

#include <QEventLoop>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTimer>

namespace varnelt::networkSession {

namespace {

// Replaces Qt's default jar, which would keep cookies in memory for as long as the manager lives.
class ForgetfulCookieJar final : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

}  // namespace

std::unique_ptr<QNetworkAccessManager> ephemeral() {
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setCookieJar(new ForgetfulCookieJar);  // the manager owns it
    manager->setCache(nullptr);
    return manager;
}

bool isLoopback(const QUrl& url) {
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url));
}

void wait(QNetworkReply& reply, std::chrono::milliseconds limit) {
    // A finished reply may have emitted its signal already, and the loop below would then wait for
    // it in vain.
    if (reply.isFinished()) return;
    QEventLoop loop;
    QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer overall;
    overall.setSingleShot(true);
    // abort() makes the reply emit finished, so a timeout leaves the loop by the same path as
    // success.
    QObject::connect(&overall, &QTimer::timeout, &reply, &QNetworkReply::abort);
    overall.start(limit);
    loop.exec();
}

}  // namespace varnelt::networkSession
