#pragma once
// A model in a temporary world: home, XDG folders, photo locks and notifications all private to
// the test.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/family_notifications.hpp"
#include "support/test_support.hpp"
#include "workspace/credit_model.hpp"

namespace varnelt::test {

// A row as if read from /shoot/<name>, with the values given as current and stored.
inline workspace::PhotoRow readRow(const std::string& name, IPTCValues values = {},
                                   CreditTarget target = CreditTarget::embedded()) {
    workspace::PhotoRow row;
    row.url = "/shoot/" + name;
    row.target = std::move(target);
    row.facts.fileName = name;
    row.current = IPTCFields(std::move(values));
    row.stored = row.current;
    return row;
}

inline void rule(CreditLayer& layer, IPTCField field, std::string value, std::optional<WriteMode> mode = std::nullopt) {
    layer.setRule(FieldRule{std::move(value), mode}, field);
}

class WorkspaceTest : public ::testing::Test {
protected:
    WorkspaceTest() {
        for (const char* name : {"home", "data", "config", "locks", "photos"})
            std::filesystem::create_directories(dir / name);
        ::setenv("CFFIXED_USER_HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("VARNELT_LOCK_DIR", (dir / "locks").c_str(), 1);
        previous = FamilyNotifications::replaceStandard(notifications);
    }
    ~WorkspaceTest() override { FamilyNotifications::replaceStandard(previous); }

    CreditLibraryFile libraryFile() const { return {dir / "Globale e progetti.json", true, notifications}; }
    std::unique_ptr<workspace::CreditModel> makeModel(UserDefaults& store) {
        return std::make_unique<workspace::CreditModel>(libraryFile(), store, dir / "journals");
    }

    // Runs the event loop until the condition holds; false once the time is up.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    // jq's compact answer for the file, the library file by default.
    std::string jq(const std::string& filter, const std::filesystem::path& file = {}) const {
        return run("jq -c '" + filter + "' '" + (file.empty() ? libraryFile().url : file).string() + "'");
    }
    static void drainEvents() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    TempDir dir;
    std::shared_ptr<FamilyNotifications> notifications = std::make_shared<InProcessNotifications>();
    std::shared_ptr<FamilyNotifications> previous;
    MemoryUserDefaults memory;
};

}  // namespace varnelt::test
