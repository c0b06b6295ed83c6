/*
 * Checks that a write replaces a file completely or leaves it as it was, with no temporary left
 * behind. Hooks make chosen system calls fail while writeFileAtomically runs, and the folder is
 * then read back without them. One test fails each call in turn, one covers plain use and a
 * missing folder, and one blocks the clean-up to look at the temporary itself.
 */
#include "cull/atomic_write.hpp"

#include <gtest/gtest.h>

#include "platform/byte_span.hpp"
#include "platform/sys_seam.hpp"
#include "platform/temporary_names.hpp"
#include "support/scripted_hook.hpp"
#include "support/test_support.hpp"

namespace varnelt {
namespace {

namespace fs = std::filesystem;
using test::namesIn;

TEST(WriteFileAtomically, failingAnyCallLeavesTheOldOrTheNewFileAndNoTemporary) {
    // 9999 is no code the system can name: it is reported as EIO.
    for (int error : {EIO, ENOSPC, 9999}) {
        std::size_t failures = 0;
        // Each round fails one call later than the last, in a fresh folder, so the loop need not
        // know how many calls a write makes.
        for (std::size_t n = 1;; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " fails with " + std::to_string(error));
            test::TempDir dir;
            const fs::path file = dir / "diario.jsonl";
            test::writeText(file, "old\n");
            sys::FailNth hook(n, error);
            bool threw = false;
            {
                // The hook is gone at the end of this block, so reading the folder back cannot
                // meet the fault.
                sys::ScopedHook scoped(hook);
                try {
                    writeFileAtomically(file, bytesOf("new\n"));
                } catch (const std::system_error& e) {
                    threw = true;
                    EXPECT_EQ(e.code().value(), error == 9999 ? EIO : error);
                    EXPECT_EQ(e.code().category(), std::generic_category());
                }
            }
            const std::string after = test::readText(file);
            // A failed call need not fail the write, but then the new text must be in place; a
            // throw must mean the old text is untouched.
            EXPECT_EQ(after, threw ? "old\n" : "new\n");
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"diario.jsonl"});
            // The fault was not reached: the write makes fewer than n calls, and all of them have
            // been tried.
            if (!hook.fired()) break;
            if (threw) ++failures;
        }
        EXPECT_GE(failures, 4u) << "create, write, sync and rename can each fail the write";
    }
}

TEST(WriteFileAtomically, writesEmptyAndNewFilesAndRefusesAMissingFolder) {
    test::TempDir dir;
    writeFileAtomically(dir / "new.jsonl", bytesOf("a\n"));
    EXPECT_EQ(test::readText(dir / "new.jsonl"), "a\n");
    // An empty span empties the existing file; it is not taken as nothing to do.
    writeFileAtomically(dir / "new.jsonl", {});
    EXPECT_EQ(test::readText(dir / "new.jsonl"), "");
    try {
        writeFileAtomically(dir / "missing/diario.jsonl", bytesOf("a\n"));
        ADD_FAILURE() << "no folder, no file";
    } catch (const std::system_error& e) { EXPECT_EQ(e.code().value(), ENOENT); }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"new.jsonl"});
}

TEST(WriteFileAtomically, itsTemporaryIsTheHiddenNameWithAUUIDThatTheDiaryFormatGives) {
    test::TempDir dir;
    test::ScriptedHook hook;  // the rename fails, and so does the clean-up, so that the name shows
    hook.script = [](sys::Call call) -> sys::Fault {
        // Calls other than these two get an empty fault and go through.
        return call == sys::Call::rename || call == sys::Call::unlink ? sys::Fault{EIO} : sys::Fault{};
    };
    {
        sys::ScopedHook scoped(hook);
        EXPECT_THROW(writeFileAtomically(dir / "diario.jsonl", bytesOf("a\n")), std::system_error);
    }
    const auto names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(TemporaryNames::isPlainTemporaryOf(names[0], "diario.jsonl")) << names[0];
    // The bytes are complete under the temporary name before the rename is tried, so the final
    // name cannot show half a file.
    EXPECT_EQ(test::readText(dir / names[0]), "a\n");
}

}  // namespace
}  // namespace varnelt
