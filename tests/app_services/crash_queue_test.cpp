/*
 * Exercises CrashQueue against real temporary folders: how files are named and trimmed, which
 * files count as queued, how the sent list is kept, and what each server answer does to a waiting
 * file. Payloads differ mainly in their crash text, so that text tells entries apart. Where time
 * matters it comes from a fake clock, and uploads go to a local HTTP server, so stamps and request
 * bodies can be compared exactly. Results are read back through the queue's own calls and from the
 * files on disk, with jq as an independent JSON reader.
 */
#include "app_services/crash_queue.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_services/fakes.hpp"
#include "app_services/http_server.hpp"
#include "support/test_support.hpp"

using namespace varnelt;

namespace {

// The ips field stays unset, so a test can see whether a send has filled it in.
CrashPayload payload(const std::string& crash, const std::string& crashedAt = "2025-03-01T09:30:00Z") {
    CrashPayload p;
    p.app = "credit";
    p.version = "1.4";
    p.build = "212";
    p.os = "6.1.0";
    p.model = "?";
    p.arch = "x86_64";
    p.lang = "en";
    p.install = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    p.crashedAt = crashedAt;
    p.crash = crash;
    return p;
}

using test::jq;

// Masks off the file type bits so that the result compares directly with an octal permission. The
// zeroed struct turns a failed stat into 0, which no expectation here accepts.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(CrashQueue, stampsRiseInQueueingOrderAndTheQueueKeepsTwenty) {
    test::TempDir dir;
    test::FakeClock clock(Instant(std::chrono::microseconds(1'740'821'400'000'000)));
    CrashQueue queue(dir / "CrashQueue", clock);
    queue.enqueue(payload("a"));
    queue.enqueue(payload("b"));                           // the same microsecond
    clock.set(Instant(std::chrono::microseconds(1'000)));  // the clock set back
    queue.enqueue(payload("c"));
    auto files = queue.list();
    ASSERT_EQ(files.size(), 3u);
    // Stamps are microseconds. The second file would collide with the first and takes the next
    // number; the third is queued at 1,000, far below the last stamp, and also takes last plus
    // one. So name order stays queueing order whatever the clock does.
    EXPECT_EQ(CrashQueue::stamp(files[0]), 1'740'821'400'000'000u);
    EXPECT_EQ(CrashQueue::stamp(files[1]), 1'740'821'400'000'001u);
    EXPECT_EQ(CrashQueue::stamp(files[2]), 1'740'821'400'000'002u);
    // The stamp is padded to 17 digits: 1740821400000000 has 16, so one zero leads. Equal width
    // makes sorting by name the same as sorting by number.
    EXPECT_TRUE(files[0].filename().string().starts_with("crash-01740821400000000-"));
    EXPECT_EQ(files[0].filename().string().size(), std::string("crash-01740821400000000-.json").size() + 36);
    EXPECT_EQ(queue.entries()[2].payload.crash, "c");
    EXPECT_EQ(modeOf(dir / "CrashQueue"), 0700u);
    EXPECT_EQ(modeOf(files[0]), 0600u);

    // The clock still stands at 1,000 microseconds, so these must be stamped past the third file
    // to sort behind it. Otherwise trimming would take the new files and not the oldest.
    for (int i = 0; i < 18; ++i) queue.enqueue(payload("n" + std::to_string(i)));
    files = queue.list();
    ASSERT_EQ(files.size(), 20u);  // 21 queued: the oldest went
    EXPECT_EQ(queue.entries().front().payload.crash, "b");
}

TEST(CrashQueue, onlyCrashFilesBelongToTheQueue) {
    test::TempDir dir;
    // Six files, of which three count: a name has to start with "crash-" and end in lower-case
    // ".json", so notes.txt, Sent.json and crash-0123.JSON stay out.
    test::writeText(dir / "notes.txt", "x");
    test::writeText(dir / "Sent.json", "[]");
    test::writeText(dir / "crash-abc.json", "{}");
    test::writeText(dir / "crash-0123.JSON", "{}");
    test::writeText(dir / "crash-000000000000001-X.json", "{}");  // 15 digits sort first
    test::writeText(dir / "crash-10000000000000000-X.json", "{}");
    CrashQueue queue(dir.path());
    auto files = queue.list();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename(), "crash-000000000000001-X.json");
    // Digits sort before letters, so the name without a number comes last. It is listed, and can
    // be removed, although it has no stamp.
    EXPECT_EQ(files[2].filename(), "crash-abc.json");
    EXPECT_EQ(CrashQueue::stamp(files[2]), std::nullopt);
    EXPECT_TRUE(queue.entries().empty());  // none decodes
    // Removal goes by name and not by content, so files that don't decode go as well, while the
    // sent list in the same folder stays.
    queue.removeAll();
    EXPECT_TRUE(queue.list().empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "Sent.json"));
    // A folder that does not exist reads as an empty queue, not as an error.
    EXPECT_TRUE(CrashQueue(dir / "missing").list().empty());
}

TEST(CrashQueue, theSentListKeepsTheNewestTwentyFirst) {
    test::TempDir dir;
    test::FakeClock clock(Instant(std::chrono::seconds(1'740'821'400)));
    CrashQueue queue(dir.path(), clock);
    std::vector<CrashQueue::Sent> old;
    // The sent dates rise with i, so the last entry is the youngest by date. That build 18 ends
    // the list below shows that trimming cuts by position from the end: one entry goes in at the
    // front and build 19 drops out.
    for (int i = 0; i < 20; ++i)
        old.push_back({"2025-01-0" + std::to_string(i % 9 + 1) + "T00:00:00Z", Instant(std::chrono::seconds(i)), "1.3",
                       std::to_string(i), "Sudden quit"});
    test::writeText(dir / "Sent.json", CrashQueue::encodeSent(old));
    queue.recordSent(payload("header\nSignal: SIGSEGV\nframes"));
    auto list = queue.sentList();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0].summary, "Signal: SIGSEGV");
    EXPECT_EQ(list[0].sentAt, clock.now());
    EXPECT_EQ(list[19].build, "18");
    // jq sorts the keys, so this pins the exact set of fields whatever order they are written in.
    EXPECT_EQ(jq(".[0] | keys", dir / "Sent.json"), "[\"build\",\"crashedAt\",\"sentAt\",\"summary\",\"version\"]\n");
    EXPECT_EQ(jq(".[0].sentAt", dir / "Sent.json"), "\"2025-03-01T09:30:00Z\"\n");
    EXPECT_EQ(modeOf(dir / "Sent.json"), 0600u);

    // One date that does not parse makes the list read as empty, and the next recordSent() starts
    // again with a single entry.
    test::writeText(dir / "Sent.json",
                    R"([{"crashedAt":"x","sentAt":"not a date","version":"1","build":"1","summary":"s"}])");
    EXPECT_TRUE(queue.sentList().empty());
    queue.recordSent(payload("h"));
    EXPECT_EQ(queue.sentList().size(), 1u);
}

TEST(CrashQueue, sendingPostsInOrderAndTheAnswerDecidesEachFile) {
    test::TempDir dir;
    test::FakeClock clock;
    CrashQueue queue(dir.path(), clock);
    // One payload per answer, in queue order.
    const std::vector<int> statuses{200, 503, 302, 400, 413, 415, 201};
    for (int status : statuses) queue.enqueue(payload("h\nSignal: SIGSEGV " + std::to_string(status)));
    // Names and bodies are taken before the send, because most of the files are gone afterwards.
    const auto before = queue.list();
    std::vector<std::string> bodies;
    for (const auto& file : before) bodies.push_back(test::readText(file));

    test::HttpServer server;
    std::size_t answered = 0;
    server.handler = [&](const test::HttpServer::Request&) {
        test::HttpServer::Response r;
        r.status = statuses.at(answered++);
        // A redirect counts as not delivered, so this file must still be in the queue at the end.
        if (r.status == 302) r.headers.push_back({"Location", "https://elsewhere.example/api/crash"});
        // Set with the first answer, so that each later request would carry the cookie if the
        // client kept it.
        if (answered == 1) r.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
        return r;
    };
    // With neither search function set, nothing is added to the payloads and the bodies must equal
    // the files byte for byte.
    queue.send({server.url("/api/crash"), {}, {}, nullptr, nullptr});

    ASSERT_EQ(server.requests.size(), statuses.size());
    for (std::size_t i = 0; i < server.requests.size(); ++i) {
        const auto& request = server.requests[i];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/crash");
        EXPECT_EQ(request.headers.at("x-varnelt-crash"), "1");
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        EXPECT_FALSE(request.headers.contains("cookie"));
        EXPECT_EQ(request.body.toStdString(), bodies[i]);
    }
    auto left = queue.list();
    ASSERT_EQ(left.size(), 2u);  // the 503 and the 302
    EXPECT_EQ(left[0], before[1]);
    EXPECT_EQ(left[1], before[2]);
    EXPECT_EQ(jq("map(.summary)", dir / "Sent.json"), "[\"Signal: SIGSEGV 201\",\"Signal: SIGSEGV 200\"]\n");
}

TEST(CrashQueue, aRefusedConnectionStopsTheSendAndKeepsEverything) {
    test::TempDir dir;
    CrashQueue queue(dir.path());
    queue.enqueue(payload("a"));
    queue.enqueue(payload("b"));
    // Declared outside the block so that it outlives the server: once the block ends, nothing
    // listens on that port.
    QUrl endpoint;
    {
        test::HttpServer closed;
        endpoint = closed.url("/api/crash");
    }
    queue.send({endpoint, {}, {}, nullptr, nullptr});
    EXPECT_EQ(queue.list().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dir / "Sent.json"));

    // Plain HTTP elsewhere than this machine is never used.
    test::HttpServer server;
    queue.send({QUrl("http://crash.varnelt.example/api/crash"), {}, {}, nullptr, nullptr});
    EXPECT_EQ(queue.list().size(), 2u);
}

TEST(CrashQueue, aPayloadIsCompletedOnceWithTheSystemReportAndAMemoryLine) {
    test::TempDir dir;
    test::FakeClock clock(Instant(std::chrono::seconds(1'740'821'500)));
    CrashQueue queue(dir.path(), clock);
    queue.enqueue(payload("Varnelt Rivodi 1.4 (212), started 2025-03-01T09:29:00Z"));  // a sudden quit
    // This one has a Signal line but a date that does not parse, so there is no time to search
    // around.
    queue.enqueue(payload("h\nSignal: SIGSEGV", "not a date"));
    const auto files = queue.list();

    std::vector<std::pair<Instant, Instant>> searched;
    CrashQueue::SendOptions options;
    options.homes = {"/home/ann"};
    options.names = {"annbox"};
    // Called with the crash date and the queueing date; the recorded pairs show both the arguments
    // and how often a search ran.
    options.crashReport = [&](Instant crashed, Instant queued) -> std::optional<std::string> {
        searched.emplace_back(crashed, queued);
        return "Process 42 (varnelt) of user 1000 dumped core on annbox.\n/home/ann/.local/bin/varnelt";
    };
    options.jetsamReason = [](Instant, Instant) -> std::optional<std::string> { return "per-process-limit"; };

    test::HttpServer server;
    // A 503 keeps both files, so the completed payload can be read back from disk after the send.
    server.handler = [](const test::HttpServer::Request&) { return test::HttpServer::Response{503, {}, {}}; };
    options.endpoint = server.url("/api/crash");
    queue.send(options);

    ASSERT_EQ(searched.size(), 1u);  // the payload without a date is sent as it is
    EXPECT_EQ(searched[0].first, *dates::parseISO8601("2025-03-01T09:30:00Z"));
    // The queueing time comes from the clock, 100 seconds after the crash date: 1,740,821,500
    // against 1,740,821,400.
    EXPECT_EQ(searched[0].second,
              Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::seconds(1'740'821'500))));
    auto completed = queue.entries().at(0).payload;
    // The report found by the search is redacted with the lists from the options before it is
    // stored: the host name becomes <Mac> and the home folder becomes ~.
    EXPECT_EQ(completed.ips, "Process 42 (varnelt) of user 1000 dumped core on <Mac>.\n~/.local/bin/varnelt");
    EXPECT_TRUE(completed.crash.ends_with(
        "\nMemory: out of memory (memoria esaurita): closed by macOS, JetsamEvent reason per-process-limit"));
    EXPECT_EQ(completed.summary(), "Sudden quit");
    // The file is rewritten under its old name with the completed payload, and the posted body is
    // that same text.
    EXPECT_EQ(server.requests.at(0).body.toStdString(), test::readText(files[0]));
    EXPECT_EQ(queue.entries().at(1).payload.ips, std::nullopt);

    // A second send searches no more.
    queue.send(options);
    EXPECT_EQ(searched.size(), 1u);
    EXPECT_EQ(queue.entries().at(0).payload, completed);
}
