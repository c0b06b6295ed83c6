/*
 * Checks that EventLog appends one complete JSON object per line, keeps its file within a byte cap
 * and can be switched off. The tests log real events into a temporary folder and read them back,
 * with jq filters for the values and a regular expression for the exact bytes. Rotation is tested
 * by comparing file sizes before and after the line that would pass the cap.
 */
#include "app_services/event_log.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "platform/regex.hpp"
#include "support/test_support.hpp"
#include "vocabulary/family_env.hpp"

using namespace varnelt;

namespace {

using test::jq;

}  // namespace

TEST(EventLog, linesFromEightThreadsAreWholeSortedCompactJSON) {
    test::TempDir dir;
    // Nothing here creates the two folders; the log has to.
    const auto file = dir / "logs/Varnelt Rivodi/events.jsonl";
    // The cap of 1 MiB is far above what 200 short events need, so no rotation moves lines out of
    // the counted file.
    EventLog log(file, "Varnelt Rivodi", BuildStamp{"1.4", "212", "3f9c2ab"}, 1 << 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 25; ++i)
                log.log(EventLog::Kind::slow, "read /photos/" + std::to_string(t), {{"ms", std::to_string(i)}});
        });
    for (auto& thread : threads) thread.join();
    // Each event prints the same 17 bytes, so 8 × 25 events must give 3,400; a lost line would
    // change the total.
    EXPECT_EQ(jq("select(.kind == \"slow\") | .app", file).size(), 200 * std::string("\"Varnelt Rivodi\"\n").size());
    const std::string text = test::readText(file);
    const std::string first = text.substr(0, text.find('\n'));
    // Any thread may have come first, so the path digit and ms are left open. Key order, the
    // missing spaces and the escaped slashes are fixed.
    EXPECT_TRUE(
        Regex(
            R"re(^\{"app":"Varnelt Rivodi","build":"212","commit":"3f9c2ab","details":\{"ms":"\d+"\},"kind":"slow","message":"read \\/photos\\/\d","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","version":"1.4"\}$)re")
            .matchesWhole(first))
        << first;
}

TEST(EventLog, rotatesOnlyWhenTheNextLineWouldPassTheCap) {
    test::TempDir dir;
    const auto file = dir / "events.jsonl";
    {
        // An event larger than the cap is still written. "two" moves "one" to events.jsonl.1, then
        // "three" moves "two" there, replacing "one".
        EventLog tiny(file, "App", "1.0", 10);  // smaller than any event
        tiny.log(EventLog::Kind::info, "one");
        tiny.log(EventLog::Kind::info, "two");
        tiny.log(EventLog::Kind::info, "three");
        EXPECT_EQ(jq(".message", file), "\"three\"\n");
        EXPECT_EQ(jq(".message", dir / "events.jsonl.1"), "\"two\"\n");
        // A log given only a version leaves these keys out.
        EXPECT_EQ(jq("has(\"build\"), has(\"commit\")", file), "false\nfalse\n");
    }
    std::filesystem::remove(file);
    std::filesystem::remove(dir / "events.jsonl.1");
    {
        // Measures one line. App, version, kind and message are repeated below and the time has a
        // fixed width, so the later lines are equally long.
        EventLog probe(file, "App", "1.0", 1 << 20);
        probe.log(EventLog::Kind::error, "same");
    }
    const auto lineSize = static_cast<std::int64_t>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
    EventLog exact(file, "App", "1.0", 2 * lineSize);
    exact.log(EventLog::Kind::error, "same");
    exact.log(EventLog::Kind::error, "same");  // exactly the cap: no rotation
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file)), 2 * lineSize);
    EXPECT_FALSE(std::filesystem::exists(dir / "events.jsonl.1"));
    // Two lines fill the cap and a third would make three, so both move to events.jsonl.1 and the
    // new file holds one.
    exact.log(EventLog::Kind::error, "same");
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file)), lineSize);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(dir / "events.jsonl.1")), 2 * lineSize);
}

TEST(EventLog, theDiscardingLogAndTheDefaultFile) {
    EventLog& discarding = EventLog::discarding();
    discarding.log(EventLog::Kind::launch, "nothing");
    EXPECT_FALSE(discarding.writes());
    // The discarding log still has a path, but logging must not create even its folder.
    EXPECT_FALSE(std::filesystem::exists(discarding.file().parent_path()));
    EXPECT_TRUE(discarding.file().parent_path().filename().string().starts_with("EventLog-discarding-"));

    test::FamilyHome home;
    EXPECT_EQ(EventLog::defaultFile("Varnelt Rivodi"), home.dir / "home/.local/state/Varnelt Rivodi/events.jsonl");
    EXPECT_EQ(toText(EventLog::Kind::report), "report");
}
