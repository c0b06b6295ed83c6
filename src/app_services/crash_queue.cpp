/*
 * Keeps crash payloads as files until a server has answered for them. enqueue() gives each file a
 * name that sorts after the existing ones, and list() relies on that order for sending and for
 * trimming. send() works through the decoded entries, adds what the system's reports tell, saves
 * the fuller payload back to its file and posts it; the HTTP status then decides whether the file
 * goes or stays. Delivered payloads leave a short record in "Sent.json", which list() does not
 * pick up because of its name.
 */
#include "app_services/crash_queue.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <system_error>

#include <QMetaObject>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include "app_services/crash_redaction.hpp"
#include "app_services/crash_watch.hpp"
#include "app_services/network_session.hpp"
#include "app_services/private_files.hpp"
#include "platform/json_writer.hpp"
#include "platform/uuid.hpp"
#include "vocabulary/casa_comune.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace {

// Limits both Qt's transfer and the wait for the reply in send().
constexpr std::chrono::seconds requestTimeout{20};
// The leading newline puts the text on a line of its own, where hasCrashLine() finds "Memory: " at
// the line's start.
constexpr std::string_view memoryLine =
    "\nMemory: out of memory (memoria esaurita): closed by macOS, JetsamEvent reason ";

// These statuses refuse the request itself, so the payload is not offered again. Others, such as
// 500, leave it queued.
bool isDroppedForGood(int status) { return status == 400 || status == 413 || status == 415; }

std::uint64_t microsecondsSince1970(Instant at) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    // A date before 1970 becomes 0, since a negative count cast to unsigned would turn into a huge
    // stamp.
    return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& file) {
    LetturaSicura read = LetturaSicura::leggi(file);
    auto bytes = read.dati();
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace

std::string CrashQueue::Sent::id() const { return crashedAt + "|" + dates::iso8601(sentAt); }

CrashQueue CrashQueue::forIdentity(const AppIdentity& identity, const Clock& clock) {
    return CrashQueue(identity.supportDirectory() / "CrashQueue", clock);
}

// Reads the digits between "crash-" and the next hyphen. Without that hyphen the rest of the name
// is taken, so "crash-12.json" fails at the dot and has no stamp.
std::optional<std::uint64_t> CrashQueue::stamp(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (!name.starts_with("crash-")) return std::nullopt;
    const auto end = name.find('-', 6);
    const std::string digits = name.substr(6, end == std::string::npos ? std::string::npos : end - 6);
    // The largest 64-bit value has 20 digits, so a longer run is refused before any arithmetic.
    if (digits.empty() || digits.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. After 1844674407370955161 a digit 5 still fits
        // and gives the maximum, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::filesystem::path> CrashQueue::list() const {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(directory_, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto& path = it->path();
        if (path.filename().string().starts_with("crash-") && pathExtension(path) == "json") files.push_back(path);
    }
    // Directory iteration has no set order. Comparing names as text gives the queueing order
    // because enqueue() pads the stamps with zeros.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

std::vector<CrashQueue::Entry> CrashQueue::entries() const {
    std::vector<Entry> out;
    for (const auto& file : list()) {
        auto bytes = readFile(file);
        if (!bytes) continue;
        if (auto payload = CrashPayload::decode(*bytes)) out.push_back({file, std::move(*payload)});
    }
    return out;
}

// The file is written before the queue is trimmed, so a payload that fails to encode throws
// without costing an older one its place.
void CrashQueue::enqueue(const CrashPayload& payload) const {
    if (!privateFiles::makeFolder(directory_))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "create " + directory_.string());
    std::uint64_t next = microsecondsSince1970(clock_->now());
    auto files = list();
    // Keeps the order when the clock was set back or two payloads share a microsecond: if the last
    // stamp is 1700000000000005 and the clock gives 1700000000000000, the new stamp is
    // 1700000000000006.
    if (!files.empty())
        if (auto last = stamp(files.back()); last && *last < UINT64_MAX) next = std::max(next, *last + 1);
    char digits[32];
    // Present-day stamps have 16 digits and get one leading zero; equal width is what makes text
    // order match number order.
    std::snprintf(digits, sizeof digits, "%017" PRIu64, next);
    const auto file = directory_ / ("crash-" + std::string(digits) + "-" + randomUUID() + ".json");
    privateFiles::write(file, payload.encoded());
    files = list();
    // The oldest names come first, so with 22 files indexes 0 and 1 are removed. Adding to i
    // avoids an unsigned subtraction that would wrap for a short list.
    for (std::size_t i = 0; i + maxQueued < files.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(files[i], ignored);
    }
}

void CrashQueue::removeAll() const {
    for (const auto& file : list()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

// One malformed record rejects the whole list, which sentList() then reports as empty. Unknown
// keys are ignored.
std::optional<std::vector<CrashQueue::Sent>> CrashQueue::decodeSent(std::span<const std::uint8_t> bytes) {
    auto value = ScritturaSicura::parseJson(bytes);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<Sent> out;
    for (const auto& item : *value) {
        if (!item.is_object()) return std::nullopt;
        // The pointers lead into the parsed value, so they hold only while that value lives and is
        // not changed.
        auto text = [&](const char* key) -> const std::string* {
            auto it = item.find(key);
            return it != item.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
        };
        const std::string* crashedAt = text("crashedAt");
        const std::string* sentAt = text("sentAt");
        const std::string* version = text("version");
        const std::string* build = text("build");
        const std::string* summary = text("summary");
        if (!crashedAt || !sentAt || !version || !build || !summary) return std::nullopt;
        auto date = dates::parseISO8601(*sentAt);
        if (!date) return std::nullopt;
        out.push_back({*crashedAt, *date, *version, *build, *summary});
    }
    return out;
}

std::string CrashQueue::encodeSent(const std::vector<Sent>& list) {
    auto array = nlohmann::json::array();
    // Each inner list is made up of pairs that begin with a string, which nlohmann::json turns
    // into an object and not an array.
    for (const Sent& s : list)
        array.push_back({{"crashedAt", s.crashedAt},
                         {"sentAt", dates::iso8601(s.sentAt)},
                         {"version", s.version},
                         {"build", s.build},
                         {"summary", s.summary}});
    return writeJson(array, JsonLayout::prettySorted());
}

std::vector<CrashQueue::Sent> CrashQueue::sentList() const {
    auto bytes = readFile(directory_ / "Sent.json");
    if (!bytes) return {};
    return decodeSent(*bytes).value_or(std::vector<Sent>{});
}

void CrashQueue::recordSent(const CrashPayload& payload) const {
    // The new record goes first and older ones follow until the list is full, so of 20 old records
    // the last one falls out.
    std::vector<Sent> list{{payload.crashedAt, clock_->now(), payload.version, payload.build, payload.summary()}};
    for (Sent& old : sentList()) {
        if (list.size() >= maxSent) break;
        list.push_back(std::move(old));
    }
    // A failure here loses only the history entry; send() goes on with the next payload.
    try {
        privateFiles::makeFolder(directory_);
        privateFiles::write(directory_ / "Sent.json", encodeSent(list));
    } catch (const std::exception&) {}
}

void CrashQueue::send(const SendOptions& options) const {
    CrashWatch::prepareThread();
    if (!networkSession::isAllowed(options.endpoint)) return;
    auto manager = networkSession::ephemeral();
    // The entries are read once, so a payload queued while this loop runs waits for the next send.
    for (const Entry& entry : entries()) {
        CrashPayload payload = entry.payload;
        // Both searches need the crash date; a payload whose date does not parse is posted as it
        // stands.
        if (auto crashedAt = dates::parseISO8601(payload.crashedAt)) {
            const auto queueStamp = stamp(entry.file);
            // The file name's stamp gives the time of queueing; the current time stands in when
            // the name has none.
            const Instant queuedAt =
                queueStamp
                    ? Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::microseconds(*queueStamp)))
                    : clock_->now();
            bool changed = false;
            // A report stored by an earlier attempt is kept and not searched for again.
            if (!payload.ips && options.crashReport) {
                if (auto report = options.crashReport(*crashedAt, queuedAt)) {
                    payload.ips = CrashRedaction::redact(*report, options.homes, options.names);
                    changed = true;
                }
            }
            // The memory search runs only while the log names no cause. The line it adds ends the
            // search for later attempts once the file is saved.
            if (!payload.hasCrashLine() && options.jetsamReason) {
                if (auto reason = options.jetsamReason(*crashedAt, queuedAt)) {
                    payload.crash += std::string(memoryLine) + *reason;
                    changed = true;
                }
            }
            if (changed) {
                // The additions can push the payload past the size limit, so it is cut again
                // before it is saved and posted.
                payload = payload.fitted(CrashPayload::sizeLimit);
                try {
                    // Saving spares the next attempt the same searches. If it fails, the completed
                    // payload in memory is still posted.
                    privateFiles::write(entry.file, payload.encoded());
                } catch (const std::exception&) {}
            }
        }
        std::vector<std::uint8_t> body;
        try {
            // A payload that does not encode is passed over and its file stays, so the ones behind
            // it still get their turn.
            body = payload.encoded();
        } catch (const std::exception&) { continue; }
        QNetworkRequest request(options.endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("X-Varnelt-Crash", "1");
        request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(requestTimeout).count()));
        // A redirect is not followed: its 3xx status reaches the checks below, matches neither and
        // leaves the payload queued.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // Qt leaves deleting a reply to the caller, hence the owning pointer.
        std::unique_ptr<QNetworkReply> reply(manager->post(
            request, QByteArray(reinterpret_cast<const char*>(body.data()), static_cast<qsizetype>(body.size()))));
        networkSession::wait(*reply, requestTimeout);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;  // no answer: everything waits for the next send
        const int code = status.toInt();
        if (code >= 200 && code <= 299) {
            std::error_code ignored;
            // The file goes before the record is written, so an exit between the two loses the
            // record and does not post the payload twice.
            std::filesystem::remove(entry.file, ignored);
            recordSent(payload);
        } else if (isDroppedForGood(code)) {
            std::error_code ignored;
            std::filesystem::remove(entry.file, ignored);
        }
    }
}

void CrashQueue::sendInBackground(SendOptions options, QObject* context, std::function<void()> done) const {
    QPointer<QObject> receiver(context);
    // The task works on its own copy, so this queue may be gone before the send ends. The copy
    // still points to the same clock, which has to outlive the task.
    CrashQueue queue = *this;
    QThreadPool::globalInstance()->start([queue, options = std::move(options), receiver, done = std::move(done)] {
        queue.send(options);
        if (receiver) QMetaObject::invokeMethod(receiver.data(), done, Qt::QueuedConnection);
    });
}

}  // namespace varnelt
