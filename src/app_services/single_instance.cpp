/*
 * Lets the first process to take a lock act as the running instance, and lets later launches hand
 * it their paths. claim() takes the lock file and then listens on a local socket; a process told
 * that another holds the lock can call forward(), which sends one length-prefixed frame and waits
 * for a single acknowledging byte. On the receiving side accept() checks the peer and readFrom()
 * gathers the frame, answers and emits a signal, driven by the event loop. The constructor settles
 * the folder that holds both files; without one, claim() reports unavailable and forward() fails.
 */
#include "app_services/single_instance.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/sys_seam.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

// Every frame starts with this many bytes, holding the payload length with the highest byte first.
constexpr std::size_t kHead = 4;
// The first payload byte tells the two kinds of message apart. The acknowledgement travels the
// other way as a bare byte without a frame.
constexpr char kOpen = 'O';
constexpr char kBringBack = 'B';
constexpr char kAcknowledged = 'K';

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string appendLength(std::string payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(kHead + payload.size());
    // A payload of 300 bytes gets the head 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    return frame + payload;
}

// Whether the folder is a real folder owned by this user that no one else may enter.
bool isPrivateFolder(const fs::path& folder, std::string* error) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a folder fails the folder test below.
    if (sys::lstat(folder.c_str(), &info) != 0) {
        setError(error, folder.string() + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        setError(error, folder.string() + " is not a folder");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        setError(error, folder.string() + " belongs to another user");
        return false;
    }
    if ((info.st_mode & 0777) != 0700) {
        setError(error, folder.string() + " is open to other users");
        return false;
    }
    return true;
}

}  // namespace

// The message -----------------------------------------------------------------------------------

std::string InstanceMessage::encode() const {
    std::string payload(1, kOpen);
    if (kind == Kind::open) {
        for (const auto& path : paths) {
            const std::string& text = path.native();
            // decode() refuses a whole frame over one path that is empty or not absolute, and a
            // NUL inside a path would split it in two, so such paths are left out here.
            if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) continue;
            // The extra 1 is the closing NUL. The first path that does not fit ends the list, even
            // if a shorter one follows.
            if (kHead + payload.size() + text.size() + 1 > maxBytes) break;
            payload += text;
            payload.push_back('\0');
        }
    }
    // Nothing that can be opened: the window comes back all the same.
    if (payload.size() == 1) payload.front() = kBringBack;
    return appendLength(std::move(payload));
}

// Reads only the first four bytes and returns the length of the whole frame, head included: 00 00
// 00 05 gives 9. None means that the head is short or its length is out of range.
std::optional<std::size_t> InstanceMessage::frameLength(std::span<const std::uint8_t> head) {
    if (head.size() < kHead) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < kHead; ++i) length = (length << 8) | head[i];
    // Refusing 0 lets decode() read the first payload byte without a further check.
    if (length == 0 || length > maxBytes - kHead) return std::nullopt;
    return kHead + length;
}

std::optional<InstanceMessage> InstanceMessage::decode(std::span<const std::uint8_t> frame) {
    const auto length = frameLength(frame);
    if (!length || *length != frame.size()) return std::nullopt;
    const std::span<const std::uint8_t> payload = frame.subspan(kHead);
    if (payload[0] == kBringBack) {
        if (payload.size() != 1) return std::nullopt;
        return InstanceMessage{};
    }
    // The shortest open payload is three bytes: the tag, "/" and a NUL. Requiring the final NUL
    // also keeps the inner scan below within the payload.
    if (payload[0] != kOpen || payload.size() < 3 || payload.back() != 0) return std::nullopt;
    InstanceMessage message{Kind::open, {}};
    std::size_t start = 1;
    // For the seven bytes O / a NUL / b NUL, the first round finds its end at 3 and takes "/a",
    // the second starts at 4 and takes "/b", and start becomes 7, which ends the loop.
    while (start < payload.size()) {
        std::size_t end = start;
        while (payload[end] != 0) ++end;  // the last byte is a NUL
        // Two NULs in a row mean an empty path. One bad path rejects the message as a whole,
        // including the paths already read.
        if (end == start || payload[start] != '/') return std::nullopt;
        message.paths.emplace_back(std::string(reinterpret_cast<const char*>(payload.data() + start), end - start));
        start = end + 1;
    }
    return message;
}

// The instance ----------------------------------------------------------------------------------

SingleInstance::SingleInstance(std::string name, std::optional<fs::path> folder, QObject* parent)
    : QObject(parent), name_(std::move(name)) {
    if (folder) {
        // A folder that was asked for but fails the check is not replaced by the runtime folder;
        // folder_ stays empty and error_ says why.
        if (privateFolder(*folder, &error_)) folder_ = std::move(folder);
    } else {
        folder_ = runtimeFolder(&error_);
    }
}

SingleInstance::~SingleInstance() { release(); }

// Without a folder this is a bare relative name, which is why claim() and forward() test folder_
// before using either path.
fs::path SingleInstance::lockPath() const { return folder_.value_or(fs::path()) / (name_ + ".lock"); }
fs::path SingleInstance::socketPath() const { return folder_.value_or(fs::path()) / (name_ + ".socket"); }

std::optional<fs::path> SingleInstance::privateFolder(const fs::path& folder, std::string* error) {
    // An existing entry is accepted at this point and judged by isPrivateFolder() next. mkdir
    // makes the last component only, so the parent must exist.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, folder.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (!isPrivateFolder(folder, error)) return std::nullopt;
    return folder;
}

std::optional<fs::path> SingleInstance::runtimeFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Passes no error string because a failure here just leads to the fallback, whose own error is
    // the one worth keeping.
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime, nullptr)) return fs::path(runtime);
    return privateFolder("/tmp/varnelt-" + std::to_string(::geteuid()), error);
}

InstancePaths SingleInstance::localPaths(const QStringList& arguments, const fs::path& workingFolder) {
    InstancePaths paths;
    for (const QString& argument : arguments) {
        if (argument.isEmpty()) continue;
        fs::path path;
        const QUrl url(argument);
        // Only these two forms are read as URLs, so a file name with a colon, such as
        // "notes:1.txt", is still taken as a path.
        if (argument.contains(QStringLiteral("://")) || argument.startsWith(QStringLiteral("file:"))) {
            if (!url.isLocalFile()) continue;
            path = url.toLocalFile().toStdString();
        } else {
            path = argument.toStdString();
        }
        // The receiving process may have another working folder, and encode() leaves out relative
        // paths, so they are made absolute on this side.
        if (path.is_relative()) path = workingFolder / path;
        // This works on the text alone: "/a/b/../c" becomes "/a/c" even when b is a symbolic link.
        path = path.lexically_normal();
        std::error_code ignored;
        // Arguments that name nothing on disk, such as options, drop out here. With the error code
        // overload, a path that cannot be examined counts as missing instead of throwing.
        if (fs::exists(path, ignored)) paths.push_back(std::move(path));
    }
    return paths;
}

bool SingleInstance::peerIsUs(int socketDescriptor) {
    // The kernel supplies these credentials for the connected peer, so they do not rest on
    // anything the peer sends.
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
    return peer.uid == ::geteuid();
}

SingleInstance::Claim SingleInstance::claim() {
    if (!folder_) return Claim::unavailable;
    // A repeated claim by the holder succeeds without opening the lock file again. A second open
    // would have a lock of its own and conflict with the first.
    if (lock_ >= 0) return Claim::first;
    // An flock lasts as long as any copy of its descriptor, so without O_CLOEXEC a program started
    // from here could hold the lock after this process ends.
    fileops::FileDescriptor lock = fileops::openFile(lockPath(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (!lock) {
        error_ = lockPath().string() + ": " + std::strerror(errno);
        return Claim::unavailable;
    }
    // The sticky bit keeps the runtime folder's periodic clean-up away from a lock in use.
    ::fchmod(lock.get(), S_ISVTX | S_IRUSR | S_IWUSR);
    if (fileops::retryOnEINTR([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK) return Claim::another;
        error_ = lockPath().string() + ": " + std::strerror(errno);
        return Claim::unavailable;
    }
    // Whoever holds the lock owns the socket's name, so a socket left by a crash can go.
    const QString name = QString::fromStdString(socketPath().string());
    // listen() fails while a socket file of that name exists. Doing this before taking the lock
    // could remove the socket of a running instance.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket with these access rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        error_ = socketPath().string() + ": " + server->errorString().toStdString();
        delete server;
        return Claim::unavailable;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    server_ = server;
    // Set last, so that after a failed attempt the test at the top does not mistake the next call
    // for a repeated claim.
    lock_ = lock.release();
    return Claim::first;
}

void SingleInstance::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied. server_ is
    // tested each round because release() sets it to null.
    while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsUs(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The one byte beyond the largest frame lets readFrom() notice surplus data after a frame
        // of full size, while the buffer stays bounded.
        socket->setReadBufferSize(static_cast<qint64>(InstanceMessage::maxBytes) + 1);
        // The time runs from acceptance and is not extended by arriving bytes. With the socket as
        // context, the call is dropped if the socket is deleted first.
        QTimer::singleShot(readTimeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that arrived before the connection above was made may not be announced again.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

// Runs on each arrival and leaves the data buffered until the frame is complete. With a head that
// announces 9 bytes in all, 7 available means wait, 9 means read and 10 means drop.
void SingleInstance::readFrom(QLocalSocket* socket) {
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    const qint64 available = socket->bytesAvailable();
    if (available < static_cast<qint64>(kHead)) return;
    // Peeking leaves the head in the buffer, so a later call sees it again and the read below
    // takes the frame in one piece.
    const QByteArray head = socket->peek(kHead);
    const auto length = InstanceMessage::frameLength({reinterpret_cast<const std::uint8_t*>(head.constData()), kHead});
    if (!length || available > static_cast<qint64>(*length)) return drop();
    if (available < static_cast<qint64>(*length)) return;
    const QByteArray frame = socket->read(static_cast<qint64>(*length));
    const auto message = InstanceMessage::decode(
        {reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size())});
    if (!message) return drop();
    // One connection carries one message; bytes that follow must not start another.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    // The answer goes out before the signal, so the sender does not wait while the receivers open
    // files. disconnectFromServer() lets unsent data leave before it closes.
    socket->write(&kAcknowledged, 1);
    socket->flush();
    socket->disconnectFromServer();
    if (message->kind == InstanceMessage::Kind::open) Q_EMIT openAsked(message->paths);
    else Q_EMIT bringBackAsked();
}

bool SingleInstance::forward(const InstancePaths& paths, std::chrono::milliseconds timeout) const {
    if (!folder_) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Qt's wait functions take a negative time as no limit, so a deadline missed by 30 ms must
        // give 0 and not -30.
        return static_cast<int>(std::max<std::int64_t>(rest.count(), 0));
    };
    // A launch without paths asks only for the window.
    const InstanceMessage message{paths.empty() ? InstanceMessage::Kind::bringBack : InstanceMessage::Kind::open,
                                  paths};
    const std::string frame = message.encode();
    QLocalSocket socket;
    // The first launch takes the lock a moment before it listens.
    for (;;) {
        socket.connectToServer(QString::fromStdString(socketPath().string()));
        if (socket.waitForConnected(left())) break;
        if (left() == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    socket.write(frame.data(), static_cast<qint64>(frame.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(left())) return false;
    // All waits share the one deadline. The wait also fails if the other side drops the
    // connection, as it does with a frame it refuses.
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(left())) return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == kAcknowledged;
}

void SingleInstance::release() {
    // The socket goes while the lock is still held. In the reverse order another process could
    // claim in between, and this close could remove its new socket file.
    if (server_) {
        server_->close();  // removes the socket file
        delete server_;
        server_ = nullptr;
    }
    if (lock_ >= 0) {
        ::flock(lock_, LOCK_UN);
        ::close(lock_);
        // Makes a second call do nothing, as when the destructor follows an explicit release, and
        // lets claim() start afresh.
        lock_ = -1;
    }
}

}  // namespace varnelt
