/*
 * Checks a diary that stamps each event with its time, writes it to a file and is read back by the
 * next diary opened on the same path. The tests pass the times in and work in temporary folders,
 * so whole lines can be compared. With no file, or a folder that cannot be made, the same calls go
 * on in memory.
 */
#include "app_services/beta_diary.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.hpp"

using namespace varnelt;

namespace {

const Instant t0 = Instant(std::chrono::seconds(1'740'821'400));  // 2025-03-01T09:30:00Z

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST(BetaDiary, dropsOnlyTheImmediateRepeatOfAnEvent) {
    test::TempDir dir;
    const auto file = dir / "Beta/Diary.log";
    BetaDiary diary(file);
    diary.record("Quit", t0);
    // The later time does not make this a new event: only the text is compared with the last one,
    // so no line is added.
    diary.record("Quit", t0 + std::chrono::hours(1));
    diary.record("Launched 1.4 (212)", t0 + std::chrono::seconds(1));
    diary.record("Quit", t0 + std::chrono::seconds(2));
    EXPECT_EQ(test::readText(file),
              "2025-03-01T09:30:00Z Quit\n2025-03-01T09:30:01Z Launched 1.4 (212)\n2025-03-01T09:30:02Z Quit\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "Beta").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // After a restart the first event is written even when it repeats the file's last line.
    BetaDiary again(file);
    again.record("Quit", t0 + std::chrono::seconds(3));
    EXPECT_EQ(again.lines().size(), 4u);
}

TEST(BetaDiary, keepsTheLast300LinesAndDropsBlankOnes) {
    test::TempDir dir;
    const auto file = dir / "Diary.log";
    test::writeText(file, "\n\n" + numberedLines(310) + "\n\n");
    BetaDiary diary(file);
    ASSERT_EQ(diary.lines().size(), 300u);
    EXPECT_EQ(diary.lines().front(), "line 11");
    diary.record("Quit", t0);
    ASSERT_EQ(diary.lines().size(), 300u);
    EXPECT_EQ(diary.lines().front(), "line 12");
    EXPECT_EQ(diary.lines().back(), "2025-03-01T09:30:00Z Quit");

    // The newline reaches the file as it is, so this one event reads back as two lines, the second
    // without a time.
    diary.record("two\nlines", t0);
    EXPECT_EQ(BetaDiary(file).lines().back(), "lines");
}

TEST(BetaDiary, withoutAFileItKeepsItsLinesInMemory) {
    test::TempDir dir;
    BetaDiary diary(std::nullopt);
    diary.record("Quit", t0);
    EXPECT_EQ(diary.lines(), std::vector<std::string>{"2025-03-01T09:30:00Z Quit"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(BetaDiary, aFolderThatCannotBeMadeKeepsTheLinesInMemory) {
    test::TempDir dir;
    // A plain file holds the folder's name, so the folder cannot be made; record must neither
    // throw nor change that file.
    test::writeText(dir / "Beta", "a file where the folder should be");
    BetaDiary diary(dir / "Beta/Diary.log");
    diary.record("Quit", t0);
    EXPECT_EQ(diary.lines().size(), 1u);
    EXPECT_EQ(test::readText(dir / "Beta"), "a file where the folder should be");
}
