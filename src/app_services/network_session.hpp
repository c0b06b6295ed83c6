#pragma once
// What the update check and the crash upload share of the network: a session that keeps
// nothing between requests (no cookies, no cache), the rule for which addresses may be
// reached, and a bounded wait for one reply. TLS checks are Qt's and are never relaxed.
#include <chrono>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace varnelt::networkSession {

// A manager whose cookie jar keeps nothing and that has no cache.
std::unique_ptr<QNetworkAccessManager> ephemeral();

// "localhost", "127.0.0.1" or "::1" (any case).
bool isLoopback(const QUrl& url);
// HTTPS anywhere; plain HTTP only to this machine (local feeds and test servers).
bool isAllowed(const QUrl& url);

// Runs an event loop until the reply finishes, aborting it after `limit`.
void wait(QNetworkReply& reply, std::chrono::milliseconds limit);

}  // namespace varnelt::networkSession
