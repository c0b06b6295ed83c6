#pragma once
// A template panel over a model in a temporary world, shown on the offscreen platform.
#include <QApplication>
#include <QTest>

#include <memory>
#include <string>

#include "template_panel/template_panel.hpp"
#include "workspace/window_state.hpp"
#include "workspace/workspace_fixture.hpp"

namespace varnelt::test {

inline const std::string kProject = "44444444-4444-4444-8444-444444444444";
inline const std::string kOther = "55555555-5555-4555-8555-555555555555";
inline const std::string kPhotographer = "11111111-1111-4111-8111-111111111111";

class PanelTest : public WorkspaceTest {
protected:
    PanelTest() {
        model = makeModel(memory);
        model->updateLibrary([](CreditLibrary& library) {
            CreditProject project;
            project.id = kProject;
            project.name = "Marathon";
            library.projects.push_back(project);
            CreditProject other;
            other.id = kOther;
            other.name = "Wedding";
            library.projects.push_back(other);
            CreditPhotographer photographer;
            photographer.id = kPhotographer;
            photographer.name = "Bea";
            library.global.photographers.push_back(photographer);
        });
    }

    // The panel in a window of its own, active, so that focus moves as a user's would.
    workspace::WindowState& showPanel() {
        panel = std::make_unique<TemplatePanel>(*model, state);
        panel->resize(420, 900);
        panel->show();
        panel->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        return state;
    }
    void change(const std::function<void(CreditLibrary&)>& edit) { ASSERT_TRUE(model->updateLibrary(edit)); }
    // Typing is saved behind the keys: the saves handed over reach the file, their answers come in.
    void settle() {
        model->waitForLibrarySaves();
        drainEvents();
    }
    // The library file as the settled saves left it.
    std::string jq(const std::string& filter) {
        settle();
        return WorkspaceTest::jq(filter);
    }
    // Another program saves a newer library: this one may not change it any more.
    void breakSaves() { writeText(libraryFile().url, R"({"version": 3, "future": true})"); }

    std::unique_ptr<workspace::CreditModel> model;
    workspace::WindowState state;
    std::unique_ptr<TemplatePanel> panel;
};

}  // namespace varnelt::test
