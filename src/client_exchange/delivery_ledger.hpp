#pragma once
// Which photos went out before, and how: exported as files or sent as a client gallery. A
// value with a JSON form; where the ledger lives and when it is saved is the caller's.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dates.hpp"

namespace varnelt {

struct DeliveredPhoto {
    std::string name;  // compared without regard to letter case
    std::int64_t size = 0;
    std::optional<std::string> path;      // compared exactly
    std::optional<std::string> captured;  // compared exactly

    friend bool operator==(const DeliveredPhoto&, const DeliveredPhoto&) = default;
};

struct DeliveryMatch;

class DeliverySource {
public:
    virtual ~DeliverySource() = default;
    virtual std::vector<DeliveryMatch> matches(const DeliveredPhoto& photo) const = 0;
};

struct DeliveryLedger : DeliverySource {
    // "export" is a word of the language: the case is export_, its text "export".
    enum class Kind : std::uint8_t { export_, gallery };

    struct Delivery {
        Instant date;
        Kind kind = Kind::export_;
        std::string title;
        std::vector<DeliveredPhoto> photos;

        friend bool operator==(const Delivery&, const Delivery&) = default;
    };

    // The deliveries holding each lower-cased name, for many questions against one ledger.
    struct NameIndex {
        explicit NameIndex(const DeliveryLedger& ledger);
        std::vector<DeliveryMatch> matches(const DeliveredPhoto& photo) const;

        std::unordered_map<std::string, std::vector<Delivery>> byName;
    };

    // Hashed keys that answer wasDelivered for many photos at once.
    struct Index {
        explicit Index(const DeliveryLedger& ledger);
        bool contains(const DeliveredPhoto& photo) const;

        std::unordered_set<std::string> timed, pathUntimed, pathAll, pathTime;
    };

    std::int64_t version = 1;
    std::vector<Delivery> deliveries;

    // Deliveries without photos are dropped.
    explicit DeliveryLedger(std::vector<Delivery> deliveries = {});

    void record(Delivery delivery);
    void append(const DeliveryLedger& other);

    // Pretty, sorted keys, "/" as "\/", no final line feed. Throws std::invalid_argument when a
    // text is not UTF-8.
    std::vector<std::uint8_t> data() const;
    // Throws nlohmann::json::exception (the decoder's error); any version is read.
    static DeliveryLedger read(std::span<const std::uint8_t> bytes);

    // At most one match per delivery, newest first.
    std::vector<DeliveryMatch> matches(const DeliveredPhoto& photo) const override;
    bool wasDelivered(const DeliveredPhoto& photo) const;

    // The version is not compared.
    friend bool operator==(const DeliveryLedger& a, const DeliveryLedger& b) { return a.deliveries == b.deliveries; }
};

std::string_view toText(DeliveryLedger::Kind kind);

struct DeliveryMatch {
    enum class Reason : std::uint8_t { nameAndSize, samePath };

    DeliveryLedger::Delivery delivery;
    Reason reason = Reason::nameAndSize;

    friend bool operator==(const DeliveryMatch&, const DeliveryMatch&) = default;
};

std::string_view toText(DeliveryMatch::Reason reason);

// Several ledgers asked together, in order; their answers are joined as they come.
struct DeliverySources : DeliverySource {
    std::vector<std::shared_ptr<const DeliverySource>> sources;

    std::vector<DeliveryMatch> matches(const DeliveredPhoto& photo) const override;
};

}  // namespace varnelt

template <>
struct std::hash<varnelt::DeliveredPhoto> {
    std::size_t operator()(const varnelt::DeliveredPhoto& photo) const noexcept;
};

template <>
struct std::hash<varnelt::DeliveryLedger::Delivery> {
    std::size_t operator()(const varnelt::DeliveryLedger::Delivery& delivery) const noexcept;
};
