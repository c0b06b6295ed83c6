/*
 * Finds a top-level window by the start of its object name and brings it to the front by the
 * mildest means that works. The live windows are first reduced to plain visible and minimised
 * flags, and choose and step decide on those flags alone, without touching a widget. bringBack
 * then carries the decision out on the real window and returns it.
 */
#include "ui_kit/main_window_keeper.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace varnelt {

namespace {

MainWindowKeeper::Candidate candidateOf(const QWidget* window) {
    // Qt still reports a minimised window as visible, so the first flag excludes it and the two
    // are never both true.
    return {window->isVisible() && !window->isMinimized(), window->isMinimized()};
}

void bringForward(QWidget* window) {
    // Showing comes first, since a hidden window cannot be activated.
    window->show();
    window->raise();
    window->activateWindow();
    // Where the compositor refuses the raise, the window at least asks for attention.
    QApplication::alert(window);
}

// The window menu's first item with exactly that title and something to do.
QAction* windowMenuItem(const QString& title) {
    // Titles must match exactly, including any ampersand that marks a shortcut letter.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const auto menus = top->findChildren<QMenu*>(QStringLiteral("windowMenu"));
        for (QMenu* menu : menus)
            for (QAction* action : menu->actions())
                if (action->text() == title && action->isEnabled() && !action->isSeparator()) return action;
    }
    return nullptr;
}

}  // namespace

bool MainWindowKeeper::matches(const std::optional<QString>& identifier, const QString& id) {
    // A prefix is enough: id "main" also accepts "main-2".
    return identifier && identifier->startsWith(id);
}

std::optional<std::size_t> MainWindowKeeper::choose(const std::vector<Candidate>& candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].isVisible) return i;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].isMinimized) return i;
    if (candidates.empty()) return std::nullopt;
    // Every candidate is hidden here, and the first still serves as a fallback.
    return 0;
}

MainWindowKeeper::Step MainWindowKeeper::step(bool found, bool visible, bool minimized) {
    // A window that is found but neither minimised nor visible falls through to reopen.
    if (found && minimized) return Step::restore;
    if (found && visible) return Step::bringForward;
    return Step::reopen;
}

QWidget* MainWindowKeeper::window(const QString& id) {
    // Both lists grow together, so the index from choose is valid in either.
    std::vector<QWidget*> kept;
    std::vector<Candidate> candidates;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isWindow()) continue;
        const QString name = top->objectName();
        // An unnamed window becomes nullopt and is rejected, even for an empty id, which every
        // string starts with.
        if (!matches(name.isEmpty() ? std::nullopt : std::optional(name), id)) continue;
        kept.push_back(top);
        candidates.push_back(candidateOf(top));
    }
    const auto chosen = choose(candidates);
    return chosen ? kept[*chosen] : nullptr;
}

bool MainWindowKeeper::isShowing(const QString& id) {
    const QWidget* found = window(id);
    return found && candidateOf(found).isVisible;
}

MainWindowKeeper::Step MainWindowKeeper::bringBack(const QString& id, const QString& title,
                                                   const std::function<void()>& reopen) {
    QWidget* found = window(id);
    const Candidate state = found ? candidateOf(found) : Candidate{};
    const Step taken = step(found != nullptr, state.isVisible, state.isMinimized);
    switch (taken) {
    case Step::restore:
        // Clears only the minimised bit, so a maximised window comes back maximised.
        found->setWindowState(found->windowState() & ~Qt::WindowMinimized);
        bringForward(found);
        break;
    case Step::bringForward: bringForward(found); break;
    case Step::reopen:
        if (reopen) reopen();
        else if (QAction* item = windowMenuItem(title)) item->trigger();
        else if (found) bringForward(found);
        break;
    }
    return taken;
}

}  // namespace varnelt
