/*
 * Lets another process drive and inspect the running application through a local socket. Each
 * request is one line of JSON whose "op" picks a branch of the handler, and each answer is one
 * line of JSON on the same socket. Widgets are looked up by object name and reported by a shared
 * description, while other requests go straight to the application's model, window state or
 * delegate. Clicks, keys and closes are queued on the event loop, so the answer leaves before
 * their effects begin. An "ok" for those means the action was queued, and a client has to ask
 * again to see the result.
 */
#include "probe.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <functional>

#include "app_services/app_identity.hpp"
#include "app_services/app_language.hpp"
#include "app_services/beta_agreement.hpp"
#include "crash_windows/beta_agreement_view.hpp"
#include "main_window/photo_list.hpp"
#include "main_window/sidebar.hpp"
#include "app_shell/varnelt_credit_app.hpp"
#include "ui_kit/appearance.hpp"
#include "ui_kit/sizes_motion.hpp"
#include "splash/splash_screen.hpp"

namespace varnelt {
namespace {

// The visible widget of that name, else any of that name.
QWidget* findWidget(const QString& name) {
    // Several widgets can share a name, for example when a hidden window keeps its own copy. The
    // first hidden match is only a fallback, and null means that no widget has the name.
    QWidget* any = nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() != name) continue;
        if (widget->isVisible()) return widget;
        if (!any) any = widget;
    }
    return any;
}

// Searches the whole object tree below each top-level widget, so an action is found even while its
// menu is closed. The first match wins.
QAction* findAction(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* action = widget->findChild<QAction*>(name)) return action;
    return nullptr;
}

// Starts with fields that suit any widget and adds others by its type. A missing key therefore
// carries meaning: "checked" appears only for a checkable button, "xid" only once the window has a
// native handle. The title is that of the enclosing window, not of the widget.
nlohmann::json describe(QWidget* widget) {
    nlohmann::json found = {{"found", true},
                            {"visible", widget->isVisible()},
                            {"enabled", widget->isEnabled()},
                            {"title", widget->window()->windowTitle().toStdString()},
                            {"width", widget->width()},
                            {"height", widget->height()},
                            {"minimumHeight", widget->minimumSizeHint().height()}};
    // Where it shows on the screen, in global coordinates, and the window's smallest size.
    const QPoint corner = widget->mapToGlobal(QPoint(0, 0));
    found["global"] = {corner.x(), corner.y(), widget->width(), widget->height()};
    if (widget->isWindow()) found["minimumSize"] = {widget->minimumSize().width(), widget->minimumSize().height()};
    if (auto* label = qobject_cast<QLabel*>(widget)) found["text"] = label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        found["text"] = button->text().toStdString();
        if (button->isCheckable()) found["checked"] = button->isChecked();
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget)) found["text"] = line->text().toStdString();
    // The X window, for xdotool; only once the window has one.
    if (const QWindow* handle = widget->window()->windowHandle()) found["xid"] = handle->winId();
    // A message box is a window of its own, so its texts and buttons are gathered here instead of
    // being looked up one by one. "default" is left out when the box has no default button.
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        found["text"] = box->text().toStdString();
        found["informative"] = box->informativeText().toStdString();
        auto buttons = nlohmann::json::array();
        for (QAbstractButton* button : box->buttons()) buttons.push_back(button->text().toStdString());
        found["buttons"] = buttons;
        if (box->defaultButton()) found["default"] = box->defaultButton()->text().toStdString();
    }
    return found;
}

}  // namespace

// The application is the parent and deletes the probe, so the stored reference does not outlive
// it.
Probe::Probe(VarneltCreditApp& app, const QString& socketPath) : QObject(&app), app_(app) {
    // The access option has to be set before listening, as it applies when the socket is created.
    // It limits connections to the user running the process.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a process that crashed would make listen fail, so it is removed first.
    QLocalServer::removeServer(socketPath);
    server_.listen(socketPath);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // The socket is also the context object, which drops the connection when the socket is
            // destroyed.
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // Data arrives in arbitrary pieces. Half a line stays buffered until the next
                // readyRead, and two requests arriving together are both answered, in order.
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    nlohmann::json reply;
                    // Malformed JSON, a missing key read with at() and a value of the wrong type
                    // all throw. Each becomes an "error" reply, so a bad request costs neither the
                    // connection nor the application.
                    try {
                        reply = handle(nlohmann::json::parse(line.toStdString()));
                    } catch (const std::exception& error) { reply = {{"error", error.what()}}; }
                    // dump() without an indent escapes line breaks inside strings, so the added
                    // newline is the only one and marks the end of the reply.
                    socket->write(QByteArray::fromStdString(reply.dump() + "\n"));
                    // Pushes the reply out now, before a queued action can start a dialog's own
                    // event loop.
                    socket->flush();
                }
            });
        }
    });
}

// Runs one request and returns its reply. Only "op" is required here; "name" defaults to an empty
// string, and other keys are read in the branch that needs them. An unknown op falls through to
// the last line.
nlohmann::json Probe::handle(const nlohmann::json& request) {
    const std::string op = request.at("op");
    const QString name = QString::fromStdString(request.value("name", std::string()));
    workspace::CreditModel& model = app_.model();
    if (op == "find") {
        QWidget* widget = findWidget(name);
        return widget ? describe(widget) : nlohmann::json{{"found", false}};
    }
    if (op == "modal") {
        QWidget* modal = QApplication::activeModalWidget();
        return modal ? describe(modal) : nlohmann::json{{"found", false}};
    }
    if (op == "clickInModal") {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return {{"ok", false}};
        for (auto* button : modal->findChildren<QAbstractButton*>()) {
            // The whole text has to match, including any "&" that marks a mnemonic.
            if (button->text() != QString::fromStdString(request.at("text"))) continue;
            // Clicking may close the dialog and destroy the button. With the button as context,
            // the queued call is dropped if the button is gone by then.
            QTimer::singleShot(0, button, [button] { button->click(); });
            return {{"ok", true}};
        }
        return {{"ok", false}};
    }
    if (op == "buttonInModal") {
        // Where a button of the open question is on the screen, for a real click.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return {{"found", false}};
        for (auto* button : modal->findChildren<QAbstractButton*>()) {
            if (button->text() != QString::fromStdString(request.at("text"))) continue;
            // The centre is taken in the button's own coordinates and then mapped: an 80 by 30
            // button gives (39, 14), added to its corner on the screen.
            const QPoint centre = button->mapToGlobal(button->rect().center());
            // "default" tells whether the button holds the dialog's keyboard focus, not whether it
            // is marked as the default button.
            return {{"found", true}, {"x", centre.x()}, {"y", centre.y()}, {"default", button == modal->focusWidget()}};
        }
        return {{"found", false}};
    }
    if (op == "offerUpdate") {
        // The update offer as a background check shows it when the feed has a newer release.
        Presenter* presenter = &app_.delegate().presenter();
        // Queued so that the reply does not wait for the offer to be dealt with.
        QTimer::singleShot(0, &app_, [presenter] {
            presenter->showUpdate({"1.5", "215", "Faster previews and fixes.", QUrl("https://varnelt.example/1.5")},
                                  Raised::onItsOwn);
        });
        return {{"ok", true}};
    }
    if (op == "showBetaTerms") {
        // The beta terms as a family application shows them at launch; this one has none of its own.
        BetaTerms terms{1,
                        "Beta version",
                        "This is a test version: it may hold errors, and your photos deserve a copy elsewhere.",
                        {"Keep a backup of the photos you credit.", "Report what goes wrong from Help."},
                        "I have read and accept these terms",
                        "Accept",
                        "Quit"};
        // The view has no parent and is therefore a window of its own; the attribute below makes
        // it delete itself on closing. The empty callback means that accepting has no further
        // effect here.
        auto* view = new BetaAgreementView(AppIdentity::credit(), terms, [] {});
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setObjectName(QStringLiteral("betaTerms"));
        // The size has to be settled before the move, which subtracts half of it to centre the
        // view. The object name set above is what "find" looks for.
        view->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            view->move(screen->availableGeometry().center() - view->rect().center());
        view->show();
        return {{"ok", true}};
    }
    // Covers whatever popup Qt has open, such as a menu or the list of a combo box.
    if (op == "popup") {
        QWidget* popup = QApplication::activePopupWidget();
        return {{"open", popup != nullptr}};
    }
    if (op == "dismissSplash") {
        SplashScreen::dismiss();
        return {{"ok", true}};
    }
    if (op == "click") {
        // Actions are tried before buttons, so an action wins when both carry the same name.
        if (QAction* action = findAction(name)) {
            QTimer::singleShot(0, action, [action] { action->trigger(); });
            return {{"ok", true}};
        }
        auto* button = qobject_cast<QAbstractButton*>(findWidget(name));
        if (!button) return {{"ok", false}};
        QTimer::singleShot(0, button, [button] { button->click(); });
        return {{"ok", true}};
    }
    if (op == "key") {
        QWidget* widget = findWidget(name);
        if (!widget) return {{"ok", false}};
        // Only "Escape" is told apart; whatever else is asked for is sent as Return.
        const int key = request.at("key") == "Escape" ? Qt::Key_Escape : Qt::Key_Return;
        QTimer::singleShot(0, widget, [widget, key] {
            // Delivered straight to the widget, wherever the keyboard focus is. Sending is
            // synchronous, so the event can live on the stack.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(widget, &press);
        });
        return {{"ok", true}};
    }
    if (op == "type") {
        auto* line = qobject_cast<QLineEdit*>(findWidget(name));
        if (!line) return {{"ok", false}};
        line->setFocus();  // typing happens where the focus is
        // Inserts at the cursor and replaces a selection; other text stays. With "ab" and the
        // cursor at its end, "c" gives "abc".
        line->insert(QString::fromStdString(request.at("text")));
        return {{"ok", true}};
    }
    if (op == "focus") {
        // Where the keys of xdotool go next.
        QWidget* widget = findWidget(name);
        if (!widget) return {{"ok", false}};
        // Focus inside a window receives real keys only while that window is active, so the window
        // is activated as well.
        widget->window()->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        return {{"ok", true}};
    }
    if (op == "close") {
        // The name is one the application gives its windows, such as "main", and is not looked up
        // among object names.
        QWidget* window = app_.window(name);
        if (!window) return {{"ok", false}};
        // A close that raises a question would otherwise hold back the reply until it is answered.
        QTimer::singleShot(0, window, [window] { window->close(); });
        return {{"ok", true}};
    }
    if (op == "openWindow") return {{"ok", app_.openWindow(name)}};
    if (op == "shortcuts") {
        // Every key that can answer in that window: its actions and those of its widgets and
        // menus (an action shared by several widgets is one binding), and its enabled shortcuts.
        QWidget* window = app_.window(name);
        if (!window) return {{"found", false}};
        // A set, because the same action is met again in each widget and menu that shares it and
        // must count once.
        QSet<QAction*> actions;
        // A std::function so that it can call itself for submenus.
        const std::function<void(QWidget*)> collect = [&](QWidget* widget) {
            for (QAction* action : widget->actions()) {
                actions.insert(action);
                if (QMenu* menu = action->menu()) collect(menu);
            }
        };
        collect(window);
        // findChildren leaves out the window itself, which is why that is collected separately
        // above.
        for (QWidget* widget : window->findChildren<QWidget*>()) collect(widget);
        QMap<QString, int> count;
        // A shortcut limited to its own widget answers only while that widget has the focus, so it
        // is no rival for the window's keys and is skipped.
        for (QAction* action : actions)
            if (action->shortcutContext() != Qt::WidgetShortcut)
                for (const QKeySequence& key : action->shortcuts()) ++count[key.toString()];
        for (QShortcut* shortcut : window->findChildren<QShortcut*>())
            if (shortcut->isEnabled() && shortcut->context() != Qt::WidgetShortcut)
                for (const QKeySequence& key : shortcut->keys()) ++count[key.toString()];
        auto keys = nlohmann::json::array();
        auto twice = nlohmann::json::array();
        // Two different actions on Ctrl+S give a count of 2: the key is listed once in "keys" and
        // once in "twice". The map is sorted, so both lists come in a stable order.
        for (auto it = count.cbegin(); it != count.cend(); ++it) {
            keys.push_back(it.key().toStdString());
            if (it.value() > 1) twice.push_back(it.key().toStdString());
        }
        return {{"found", true}, {"keys", keys}, {"twice", twice}};
    }
    if (op == "choose") {
        auto* box = qobject_cast<QComboBox*>(findWidget(name));
        if (!box) return {{"ok", false}};
        // An entry that is not in the list gives -1 and a refusal, leaving the current choice
        // alone.
        const int index = box->findText(QString::fromStdString(request.at("text")));
        if (index < 0) return {{"ok", false}};
        // Changing the index in code emits currentIndexChanged if it differs, but not activated,
        // which Qt keeps for choices made by the user.
        box->setCurrentIndex(index);
        return {{"ok", true}};
    }
    if (op == "process")
        return {{"pid", QCoreApplication::applicationPid()}, {"language", AppLanguage::runningLanguage()}};
    if (op == "screenshot") {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QString file = QString::fromStdString(request.at("file"));
        // Window 0 stands for the whole screen, so popups and other windows are in the picture.
        // "ok" is false without a screen or when the file cannot be saved; the suffix decides the
        // image format.
        return {{"ok", screen && screen->grabWindow(0).save(file)}};
    }
    if (op == "receive") {
        workspace::Paths paths;
        for (const auto& path : request.at("paths")) paths.emplace_back(path.get<std::string>());
        // Called directly, not queued, so the reply is sent only after this call returns.
        app_.delegate().receive(paths);
        return {{"ok", true}};
    }
    if (op == "askToDeletePhotographer") {
        app_.state().askToDeletePhotographer(request.at("id"), model);
        return {{"ok", true}};
    }
    if (op == "setActiveProject") {
        model.setActiveProject(request.at("id").get<std::string>());
        return {{"ok", true}};
    }
    if (op == "windowState") {
        // Both keys are optional and independent; one that is missing leaves its part of the state
        // as it was.
        if (request.contains("renamingProject"))
            app_.state().setRenamingProject(request.at("renamingProject").get<std::string>());
        if (request.contains("showsCameraText"))
            app_.state().setShowsCameraText(request.at("showsCameraText").get<bool>());
        return {{"ok", true}};
    }
    if (op == "editBibs") {
        // Opens the bib cell of a row, types the text and presses Return, as a user would.
        auto* list = qobject_cast<PhotoList*>(findWidget(QStringLiteral("PhotoList")));
        if (!list) return {{"ok", false}};
        const int row = request.at("row").get<int>();
        // Opening the cell is what creates the editor, so the editor is fetched afterwards and is
        // checked in case the cell did not open.
        list->table().edit(list->tableModel().index(row, PhotoTableModel::bibs));
        BibEditor* editor = list->delegate().editor();
        if (!editor) return {{"ok", false}};
        editor->setFocus();
        // Selecting the old text first makes the insert replace it instead of adding to it.
        editor->selectAll();
        editor->insert(QString::fromStdString(request.at("text")));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        return {{"ok", true}};
    }
    if (op == "sidebarRow") {
        // Where a project's row of the sidebar shows, in global coordinates, for xdotool's pointer.
        auto* sidebar = qobject_cast<Sidebar*>(findWidget(QStringLiteral("Sidebar")));
        if (!sidebar) return {{"found", false}};
        const QModelIndex index =
            sidebar->indexOf(workspace::TemplateScope::project(request.at("id").get<std::string>()));
        if (!index.isValid()) return {{"found", false}};
        // visualRect answers in coordinates of the viewport, so the corner is mapped through the
        // viewport and not through the list, whose frame would shift it.
        const QRect row = sidebar->list().visualRect(index);
        const QPoint corner = sidebar->list().viewport()->mapToGlobal(row.topLeft());
        return {{"found", true}, {"global", {corner.x(), corner.y(), row.width(), row.height()}}};
    }
    if (op == "appearance") {
        (request.at("dark").get<bool>() ? Aspetto(Aspetto::dark) : Aspetto(Aspetto::light)).applica();
        return {{"ok", true}};
    }
    if (op == "look") {
        // The appearance and motion the kit follows now, and a pixel of the main window's background.
        QWidget* main = app_.window(QStringLiteral("main"));
        // The palette colour is what the window should be painted with, while the grabbed pixel is
        // what it really paints; both are reported so that they can be compared. The pixel lies 2
        // from the left and 2 up from the height, so y is 898 in a window 900 high. Without a main
        // window the pixel's value is -1 and the frame is empty.
        const QColor background = main ? main->palette().color(QPalette::Window) : QColor();
        return {{"dark", Aspetto::scuroAttivo()},
                {"reducedMotion", Movimento::riduci()},
                {"windowLightness", main ? main->grab().toImage().pixelColor(2, main->height() - 2).lightness() : -1},
                {"paletteLightness", background.lightness()},
                {"frame", main ? nlohmann::json::array({main->x(), main->y(), main->width(), main->height()})
                               : nlohmann::json::array()}};
    }
    if (op == "sessionSave") {
        app_.delegate().sessionSaveRequested();
        return {{"ok", true}};
    }
    if (op == "setError") {
        model.setErrorMessage(request.at("text").get<std::string>());
        return {{"ok", true}};
    }
    if (op == "state") {
        auto rows = nlohmann::json::array();
        for (const auto& row : model.rows()) rows.push_back(row.url.string());
        // Messages that are not set are reported as empty strings. "hasError" keeps a missing
        // error apart from one with empty text.
        nlohmann::json state = {{"rows", rows},
                                {"isReading", model.isReading()},
                                {"isApplying", model.isApplying()},
                                {"done", model.progress().done},
                                {"errorMessage", model.errorMessage() ? *model.errorMessage() : ""},
                                {"hasError", model.errorMessage().has_value()},
                                {"pendingDeletion", app_.state().pendingDeletion().has_value()},
                                {"isConfirming", app_.state().isConfirming()},
                                {"filter", std::string(workspace::rawValue(model.filter()))},
                                {"undoMessage", model.undoMessage() ? *model.undoMessage() : ""},
                                {"quitWaitMs", app_.delegate().quitWait.count()}};
        // These two keys are absent until the model has an outcome, so a client can tell "nothing
        // has finished yet" from "nothing was written".
        if (model.lastOutcome()) {
            state["written"] = model.lastOutcome()->written;
            state["stopped"] = model.lastOutcome()->stopped;
        }
        return state;
    }
    return {{"error", "unknown op " + op}};
}

}  // namespace varnelt
