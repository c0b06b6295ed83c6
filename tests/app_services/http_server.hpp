/*
 * Bytes from an accepted socket collect in a buffer kept for that socket until a whole request is
 * there; the request is then recorded, handed to the handler, and its answer written before the
 * connection closes. A connection therefore carries one exchange. Everything is driven by signals,
 * so a test that blocks this thread without running its event loop gets no reply. The handler can
 * be replaced between requests.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 inside the test, answering each request with what the
// test's handler says. It runs on the test's thread: code under test that waits for a reply
// in its own event loop lets it answer.
#include <functional>
#include <map>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace varnelt::test {

class HttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        std::map<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };

    std::function<Response(const Request&)> handler = [](const Request&) { return Response{}; };
    std::vector<Request> requests;

    HttpServer() {
        // Port 0 lets the system pick a free port, so servers of parallel tests don't collide;
        // port() tells which one it was.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path)); }
    void close() { server_.close(); }

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // A request may arrive in several pieces: an unfinished head stays in the buffer for the
        // next readyRead.
        if (end < 0) return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // Without the header, operator[] adds an empty entry, which converts to 0: the request
        // counts as having no body.
        const qsizetype length = request.headers["content-length"].toLongLong();
        // The 4 is the blank line's CR LF CR LF: a head of 60 bytes with a length of 10 is
        // complete at 74.
        if (buffer.size() < end + 4 + length) return;
        request.body = buffer.mid(end + 4, length);
        // This ends the life of the buffer reference, so the body has to be copied out before.
        buffers_.erase(socket);
        requests.push_back(request);
        Response response = handler(request);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += response.body;
        socket->write(out);
        // Qt closes the socket once the pending bytes are written, so the reply isn't cut.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace varnelt::test
