#pragma once
// One running application per user. The first launch holds a lock file and listens on a local
// socket that only its own user can reach; a later launch hands over the photos and folders it
// was given (or asks for the main window back) and ends. The socket takes those two requests and
// nothing else, one per connection, from the same user only.
#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace varnelt {

using InstancePaths = std::vector<std::filesystem::path>;

// What a later launch says: 4 bytes of big-endian length, then 'O' and absolute paths each ended
// by a NUL, or 'B' alone.
struct InstanceMessage {
    enum class Kind : std::uint8_t { open, bringBack };
    Kind kind = Kind::bringBack;
    InstancePaths paths;  // open only: absolute, at least one

    static constexpr std::size_t maxBytes = 64 * 1024;

    // The whole frame. Paths that would pass maxBytes are left out, in order, from the first
    // that does not fit; relative or empty paths are left out too.
    std::string encode() const;
    // A whole frame, or none when anything about it is off.
    static std::optional<InstanceMessage> decode(std::span<const std::uint8_t> frame);
    // The length a frame announces in its first 4 bytes, or none when it cannot be a frame.
    static std::optional<std::size_t> frameLength(std::span<const std::uint8_t> head);

    bool operator==(const InstanceMessage&) const = default;
};

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Claim : std::uint8_t {
        first,        // the lock is ours and the socket listens
        another,      // another launch holds the lock: forward and end
        unavailable,  // no safe folder or no socket: run without the guard (error says why)
    };

    // Files "<name>.lock" and "<name>.socket" in the folder, by default runtimeFolder().
    explicit SingleInstance(std::string name = "varnelt-rivodi",
                            std::optional<std::filesystem::path> folder = std::nullopt, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // Hands the request to the first launch; true once it acknowledged. Empty paths ask for the
    // main window back. Retries the connection until the time is up (the first launch may still
    // be starting).
    bool forward(const InstancePaths& paths, std::chrono::milliseconds timeout = std::chrono::seconds(2)) const;
    // Stops listening and lets the lock go, so that a relaunch can take over. Idempotent.
    void release();

    const std::string& error() const { return error_; }
    std::filesystem::path lockPath() const;
    std::filesystem::path socketPath() const;

    // $XDG_RUNTIME_DIR when it is a private folder of ours, else /tmp/varnelt-<uid> made 0700.
    static std::optional<std::filesystem::path> runtimeFolder(std::string* error = nullptr);
    // The folder made 0700 when missing; none unless it is then a real folder (no link) owned by
    // this user that no one else may enter.
    static std::optional<std::filesystem::path> privateFolder(const std::filesystem::path& folder,
                                                              std::string* error = nullptr);
    // The command line's local photos and folders that exist, made absolute against the working
    // folder; URLs other than file: URLs are dropped.
    static InstancePaths localPaths(const QStringList& arguments, const std::filesystem::path& workingFolder);
    // Whether the process at the other end of a connected local socket runs as this user.
    static bool peerIsUs(int socketDescriptor);

    // How long a connection may take to say what it wants.
    static constexpr std::chrono::milliseconds readTimeout{2000};

Q_SIGNALS:
    void openAsked(const varnelt::InstancePaths& paths);
    void bringBackAsked();

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    std::string name_;
    std::optional<std::filesystem::path> folder_;
    std::string error_;
    int lock_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace varnelt
