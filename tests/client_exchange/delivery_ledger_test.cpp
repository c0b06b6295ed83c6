/*
 * Checks how a ledger of deliveries is stored as JSON and how a photo is recognised in it. The
 * first test compares the written text byte for byte and then reads good and bad input back. The
 * second puts a table of single questions to the ledger and to its two indexes, then asks the same
 * photo of several ledgers side by side. The last repeats the comparison on random ledgers, with
 * the ledger's own answer as the reference that both indexes have to meet.
 */
#include "client_exchange/delivery_ledger.hpp"

#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "exchange_test_support.hpp"
#include "support/test_values.hpp"

using namespace varnelt;
using namespace varnelt::test;

namespace {

using Kind = DeliveryLedger::Kind;
using Reason = DeliveryMatch::Reason;
using varnelt::test::s;

// The kind is fixed and the title defaults to "t", so a case names a title only when it expects to
// see that delivery among the matches.
DeliveryLedger::Delivery delivery(const char* date, std::vector<DeliveredPhoto> photos, const char* title = "t") {
    return {at(date), Kind::gallery, title, std::move(photos)};
}

}  // namespace

TEST(DeliveryLedger, writesGoldenBytesAndReadsAnyVersion) {
    // The second delivery has no photos and must not survive construction; record() below has to
    // drop an empty delivery in the same way. That is why one entry is left out of three handed
    // in.
    DeliveryLedger ledger(
        {{at("2024-05-01T08:20:30Z"), Kind::export_, "Sposi / album", {{"IMG_1.JPG", 10, s("/a/IMG_1.JPG"), s("T1")}}},
         {at("2024-05-02T08:00:00Z"), Kind::gallery, "empty", {}}});
    ledger.record(delivery("2024-05-03T00:00:00Z", {}));
    ASSERT_EQ(ledger.deliveries.size(), 1u);
    // The comparison is on text, so key order, the space before each colon, the indentation and
    // the escaped slashes all count. A writer that produced equal JSON in another layout would
    // fail here.
    const std::string golden = R"({
  "deliveries" : [
    {
      "date" : "2024-05-01T08:20:30Z",
      "kind" : "export",
      "photos" : [
        {
          "captured" : "T1",
          "name" : "IMG_1.JPG",
          "path" : "\/a\/IMG_1.JPG",
          "size" : 10
        }
      ],
      "title" : "Sposi \/ album"
    }
  ],
  "version" : 1
})";
    EXPECT_EQ(text(ledger.data()), golden);
    // The escaped slash is only a spelling: the compact form that comes back from jq holds the
    // path with plain slashes.
    EXPECT_NE(jq(golden).find(R"("path":"/a/IMG_1.JPG")"), std::string::npos);
    EXPECT_EQ(DeliveryLedger::read(ledger.data()), ledger);

    // A higher version, an unknown key, an empty title and a photo without path or capture time
    // are all accepted. The version stays 7 and is not reset to the one this code writes.
    const auto seven = DeliveryLedger::read(bytes(
        R"({"version":7,"x":1,"deliveries":[{"date":"2024-05-01T08:20:30Z","kind":"gallery","title":"","photos":[{"name":"a","size":1}]}]})"));
    EXPECT_EQ(seven.version, 7);
    EXPECT_EQ(seven.deliveries.at(0).kind, Kind::gallery);
    // In order: an unknown kind, fractional seconds, no version, no title, a photo without size,
    // an array at the top, and cut-off text. The date and kind errors must also arrive as the JSON
    // library's exception, so that a caller needs only one catch.
    for (
        const char* bad :
        {R"({"version":1,"deliveries":[{"date":"2024-05-01T08:20:30Z","kind":"print","title":"","photos":[]}]})",
         R"({"version":1,"deliveries":[{"date":"2024-05-01T08:20:30.5Z","kind":"gallery","title":"","photos":[]}]})",
         R"({"deliveries":[]})",
         R"({"version":1,"deliveries":[{"date":"2024-05-01T08:20:30Z","kind":"gallery","photos":[]}]})",
         R"({"version":1,"deliveries":[{"date":"2024-05-01T08:20:30Z","kind":"gallery","title":"","photos":[{"name":"a"}]}]})",
         "[]", "{"})
        EXPECT_THROW(DeliveryLedger::read(bytes(bad)), nlohmann::json::exception) << bad;
}

TEST(DeliveryLedger, recognisesAPhotoByNameSizeTimeAndPlace) {
    struct Case {
        const char* what;
        // Given in ledger order, which matters when two dates are equal.
        std::vector<DeliveryLedger::Delivery> deliveries;
        DeliveredPhoto asked;
        std::vector<std::pair<std::string, Reason>> matches;  // titles, newest first
    };
    // Names are compared without case, but name and size alone are not enough: a shared capture
    // time or path is needed too. With another size, the same path and time still match, with the
    // weaker reason samePath. A delivery appears once even if two of its photos match: in "new",
    // the size 9 photo matches by path and the size 5 photo by name and size, and the latter
    // reason is reported. In the separator case both sides would read a|5|1|x if their fields were
    // simply joined with a bar, yet they must not match.
    const std::vector<Case> cases = {
        {"name in another case, same size and time",
         {delivery("2024-01-01T00:00:00Z", {{"img_1.jpg", 5, std::nullopt, s("T")}}, "one")},
         {"IMG_1.JPG", 5, std::nullopt, s("T")},
         {{"one", Reason::nameAndSize}}},
        {"no time and no path on either side: never",
         {delivery("2024-01-01T00:00:00Z", {{"a.jpg", 5, std::nullopt, std::nullopt}})},
         {"a.jpg", 5, std::nullopt, std::nullopt},
         {}},
        {"entry timed, question untimed with the same path and size",
         {delivery("2024-01-01T00:00:00Z", {{"a.jpg", 5, s("/p/a.jpg"), s("T")}}, "one")},
         {"a.jpg", 5, s("/p/a.jpg"), std::nullopt},
         {{"one", Reason::nameAndSize}}},
        {"same name, path and time, another size; then a name-and-size photo of the same delivery",
         {delivery("2024-01-01T00:00:00Z", {{"a.jpg", 9, s("/p"), s("T")}}, "old"),
          delivery("2024-01-02T00:00:00Z", {{"a.jpg", 9, s("/p"), s("T")}, {"A.jpg", 5, std::nullopt, s("T")}}, "new")},
         {"a.jpg", 5, s("/p"), s("T")},
         {{"new", Reason::nameAndSize}, {"old", Reason::samePath}}},
        {"two days, newer first; equal dates keep ledger order",
         {delivery("2024-01-01T00:00:00Z", {{"a.jpg", 5, std::nullopt, s("T")}}, "first"),
          delivery("2024-03-01T00:00:00Z", {{"a.jpg", 5, std::nullopt, s("T")}}, "third"),
          delivery("2024-01-01T00:00:00Z", {{"a.jpg", 5, std::nullopt, s("T")}}, "second")},
         {"a.jpg", 5, std::nullopt, s("T")},
         {{"third", Reason::nameAndSize}, {"first", Reason::nameAndSize}, {"second", Reason::nameAndSize}}},
        {"a separator inside texts joins nothing",
         {delivery("2024-01-01T00:00:00Z", {{"a|5", 1, std::nullopt, s("x")}})},
         {"a", 5, std::nullopt, s("1|x")},
         {}},
    };
    for (const auto& c : cases) {
        const DeliveryLedger ledger(c.deliveries);
        std::vector<std::pair<std::string, Reason>> got;
        for (const auto& m : ledger.matches(c.asked)) got.emplace_back(m.delivery.title, m.reason);
        // Compares order as well as content, so a wrong sort of the deliveries fails here.
        EXPECT_EQ(got, c.matches) << c.what;
        EXPECT_EQ(ledger.wasDelivered(c.asked), !c.matches.empty()) << c.what;
        // The indexes are built from the same ledger and must give its answers: contains() a plain
        // yes or no, NameIndex the full list with reasons and order.
        EXPECT_EQ(DeliveryLedger::Index(ledger).contains(c.asked), !c.matches.empty()) << c.what;
        EXPECT_EQ(DeliveryLedger::NameIndex(ledger).matches(c.asked), ledger.matches(c.asked)) << c.what;
    }

    // Several ledgers answer in their order, without sorting again.
    auto a = std::make_shared<DeliveryLedger>(
        std::vector{delivery("2024-01-01T00:00:00Z", {{"a", 1, std::nullopt, s("T")}}, "A")});
    auto b = std::make_shared<DeliveryLedger>(
        std::vector{delivery("2025-01-01T00:00:00Z", {{"a", 1, std::nullopt, s("T")}}, "B")});
    DeliverySources both;
    both.sources = {a, b};
    // A is the older delivery but its ledger is the first source, so it stays in front.
    const auto joined = both.matches({"a", 1, std::nullopt, s("T")});
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].delivery.title, "A");
    // Appended into one ledger, the same two deliveries are sorted by date, and B from 2025 now
    // comes before A from 2024.
    DeliveryLedger all = *a;
    all.append(*b);
    EXPECT_EQ(all.matches({"a", 1, std::nullopt, s("T")}).at(0).delivery.title, "B");
}

TEST(DeliveryLedger, indexesAgreeWithMatchingForAnyLedgerAndPhoto) {
    // The fixed seed makes every run draw the same ledgers, so a failing round can be repeated.
    std::mt19937 rng(26);
    // The pools are tiny so that chance matches are frequent. They include names differing only in
    // case and texts with a bar in them, which would collide in an index that joined its fields
    // carelessly.
    const std::vector<std::string> names = {"a.jpg", "A.JPG", "b.jpg", "a|1"};
    const std::vector<std::optional<std::string>> paths = {std::nullopt, s("p"), s("q"), s("p|1")};
    const std::vector<std::optional<std::string>> times = {std::nullopt, s("t"), s("u"), s("1|t")};
    auto pick = [&rng](const auto& list) { return list[rng() % list.size()]; };
    auto photo = [&] {
        // A braced list is evaluated left to right, so the four draws happen in a fixed order.
        return DeliveredPhoto{pick(names), static_cast<std::int64_t>(rng() % 2), pick(paths), pick(times)};
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<DeliveryLedger::Delivery> deliveries;
        // The count, 0 to 3, is drawn once in the initialiser; in the condition it would be drawn
        // anew on each pass.
        for (int d = 0, n = static_cast<int>(rng() % 4); d < n; ++d) {
            std::vector<DeliveredPhoto> photos;
            for (int p = 0, m = static_cast<int>(rng() % 4); p < m; ++p) photos.push_back(photo());
            // Only three different dates exist, so ties are common and the order among equal dates
            // is tested too.
            deliveries.push_back({Instant(std::chrono::seconds(rng() % 3)), Kind::export_, "", photos});
        }
        const DeliveryLedger ledger(deliveries);
        const DeliveryLedger::Index index(ledger);
        const DeliveryLedger::NameIndex byName(ledger);
        for (int q = 0; q < 20; ++q) {
            const auto asked = photo();
            const bool delivered = ledger.wasDelivered(asked);
            ASSERT_EQ(index.contains(asked), delivered) << round;
            ASSERT_EQ(!byName.matches(asked).empty(), delivered) << round;
            ASSERT_EQ(byName.matches(asked), ledger.matches(asked)) << round;
        }
    }
}
