// Library changes saved behind the typing: shown at once, saved in order on the library's own
// worker (a burst as fewer saves), merged with saves made elsewhere, put back when a save fails,
// and never lost when the model goes or a save is killed midway.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_environment.hpp"
#include "workspace/template_changes.hpp"
#include "workspace_fixture.hpp"

using namespace varnelt;
using namespace varnelt::workspace;
namespace fs = std::filesystem;

namespace {

const std::string kOther = "33333333-3333-4333-8333-333333333333";

// The change a keystroke in the global's caption makes.
std::function<void(CreditLibrary&)> caption(std::string text) {
    return [text = std::move(text)](CreditLibrary& library) {
        setRuleValue(library.global.layer, IPTCField::caption, text);
    };
}

std::string captionOf(const CreditLibrary& library) {
    return library.global.layer.rule(IPTCField::caption).value.value_or("");
}

// Holds the save worker at its first system call until opened.
struct Gate : sys::Hook {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> reached = false;
    sys::Fault before(sys::Call) override {
        reached = true;
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
        return {};
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// Answers each call with what `fault` says.
struct Faults : sys::Hook {
    std::function<sys::Fault(sys::Call)> fault;
    sys::Fault before(sys::Call call) override { return fault(call); }
};

}  // namespace

class ModelSaves : public test::WorkspaceTest {
protected:
    // Saves of the library counted as the notifications they post.
    std::atomic<int> saves = 0;
    FamilyNotifications::Observation counting =
        notifications->observe(CreditLibraryFile::changedNotification(), [this] { ++saves; });
};

TEST_F(ModelSaves, aBurstShowsAtOnceAndIsSavedInOrderAsFewerSavesMergedWithOthers) {
    auto model = makeModel(memory);
    Gate gate;
    model->saveHook = &gate;
    std::string typed;
    for (int i = 0; i < 40; ++i) {
        typed += static_cast<char>('a' + i % 26);
        model->updateLibraryLater(caption(typed));
        // The library, the panel's and the photo list's source, follows each key at once.
        ASSERT_EQ(captionOf(model->library()), typed);
        ASSERT_EQ(model->activeResolved().rules.at(IPTCField::caption).value, typed);
    }
    ASSERT_TRUE(waitUntil([&] { return gate.reached.load(); }));

    // Another process saves meanwhile: its project shows, and the typed text stays shown.
    std::thread([file = libraryFile()] {
        file.update([](CreditLibrary& library) {
            CreditProject project;
            project.id = kOther;
            project.name = "From elsewhere";
            appendProject(library, project);
        });
    }).join();
    ASSERT_TRUE(waitUntil([&] { return model->library().projects.size() == 1; }));
    EXPECT_EQ(captionOf(model->library()), typed);

    gate.release();
    // A change that waits for its save comes after everything handed over before it.
    EXPECT_TRUE(model->updateLibrary([&](CreditLibrary& library) {
        EXPECT_EQ(captionOf(library), typed);
        setRuleValue(library.global.layer, IPTCField::title, std::string("After the burst"));
    }));
    model->waitForLibrarySaves();
    drainEvents();
    // One save for the first key, one for the rest, one for the title, one from elsewhere.
    EXPECT_LE(saves.load(), 4);
    const auto stored = libraryFile().load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(captionOf(*stored), typed);
    EXPECT_EQ(stored->global.layer.rule(IPTCField::title).value, "After the burst");
    EXPECT_EQ(stored->projects.size(), 1u);
    EXPECT_EQ(model->library(), *stored);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(ModelSaves, aFailedSaveShowsTheStoredValueAgainAndLeavesTheFileWhole) {
    struct Case {
        const char* name;
        std::function<sys::Fault(sys::Call, int)> fault;  // the call and how many writes came before
    };
    const std::vector<Case> cases = {
        {"write stops midway",
         [](sys::Call call, int writes) {
             if (call != sys::Call::write) return sys::Fault{};
             return writes == 0 ? sys::Fault{0, 16} : sys::Fault{ENOSPC};
         }},
        {"sync fails", [](sys::Call call, int) { return sys::Fault{call == sys::Call::fsync ? EIO : 0}; }},
        {"the new file cannot take the name",
         [](sys::Call call, int) {
             const bool naming =
                 call == sys::Call::rename || call == sys::Call::exchange || call == sys::Call::renameNoReplace;
             return sys::Fault{naming ? EIO : 0};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel(memory);
        ASSERT_TRUE(model->updateLibrary(caption("Kept whole")));
        const std::string before = test::readText(libraryFile().url);
        int writes = 0;
        Faults faults;
        faults.fault = [&](sys::Call call) {
            const sys::Fault fault = c.fault(call, writes);
            if (call == sys::Call::write) ++writes;
            return fault;
        };
        model->saveHook = &faults;
        model->updateLibraryLater(caption("Lost to the disk"));
        EXPECT_EQ(captionOf(model->library()), "Lost to the disk");
        int changes = 0;
        QObject::connect(model.get(), &CreditModel::libraryChanged, [&] { ++changes; });
        model->waitForLibrarySaves();
        ASSERT_TRUE(waitUntil([&] { return model->errorMessage().has_value(); }));
        EXPECT_EQ(model->errorMessage()->rfind("The templates could not be saved: ", 0), 0u) << *model->errorMessage();
        EXPECT_EQ(captionOf(model->library()), "Kept whole");
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(test::readText(libraryFile().url), before);

        // The next change saves again.
        model->saveHook = nullptr;
        model->updateLibraryLater(caption("Saved after all"));
        model->waitForLibrarySaves();
        ASSERT_TRUE(libraryFile().load());
        EXPECT_EQ(captionOf(*libraryFile().load()), "Saved after all");
    }
}

TEST_F(ModelSaves, waitingAndTheModelsEndLoseNothingHandedOver) {
    for (const bool byWaiting : {true, false}) {
        SCOPED_TRACE(byWaiting ? "wait" : "model gone");
        auto model = makeModel(memory);
        Gate gate;
        model->saveHook = &gate;
        model->updateLibraryLater(caption("one"));
        model->updateLibraryLater(caption("one two"));
        ASSERT_TRUE(waitUntil([&] { return gate.reached.load(); }));
        auto released = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.release();
        });
        model->updateLibraryLater(caption("one two three"));
        if (byWaiting) model->waitForLibrarySaves();
        else model.reset();
        released.get();
        ASSERT_TRUE(libraryFile().load());
        EXPECT_EQ(captionOf(*libraryFile().load()), "one two three");
    }
}

// The driver saves a caption through the model's worker and is killed midway through that save:
// the file always holds one whole library, the old value until the new file takes its place.
TEST_F(ModelSaves, aSaveKilledAtAnyCallLeavesTheFileWhole) {
    const fs::path out = dir / "driver.out";
    const auto driver = [&](const std::string& text, std::size_t killBefore) {
        std::vector<std::string> all = {VARNELT_WORKSPACE_DRIVER, "--save-caption", text, "--kill-before-call",
                                        std::to_string(killBefore)};
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        test::ChildEnvironment env({"ASAN_OPTIONS=detect_leaks=0"});
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.get()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "driver status " << status;
        return killed;
    };
    auto file = CreditLibraryFile::standard();
    file.notifies = false;
    const auto stored = [&] {
        const auto library = file.load();
        EXPECT_TRUE(library) << "the library file is not whole";
        return library ? captionOf(*library) : std::string();
    };

    // The calls of a save over an existing file, as each run below makes them.
    file.update(caption("Previous value"));
    ASSERT_FALSE(driver("New value", 0));
    ASSERT_EQ(stored(), "New value");
    const auto calls = nlohmann::json::parse(test::readText(out)).at("calls").get<std::vector<std::string>>();
    ASSERT_FALSE(calls.empty());
    // Killed before the new file's bytes, its sync, its taking the name, and just after: once
    // the new file has taken the old one's place, it is what the file holds.
    const auto first = [&](std::initializer_list<const char*> names) {
        const auto found = std::find_if(calls.begin(), calls.end(), [&](const std::string& call) {
            return std::find(names.begin(), names.end(), call) != names.end();
        });
        return static_cast<std::size_t>(found - calls.begin()) + 1;
    };
    const std::size_t naming = first({"rename", "exchange"});
    ASSERT_LT(naming, calls.size());
    for (const std::size_t n : {first({"write"}), first({"fsync"}), naming, naming + 1}) {
        SCOPED_TRACE("killed before call " + std::to_string(n) + " (" + calls[n - 1] + ")");
        file.update(caption("Previous value"));
        ASSERT_TRUE(driver("New value", n));
        EXPECT_EQ(stored(), n > naming ? "New value" : "Previous value");
    }
}
