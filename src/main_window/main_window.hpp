#pragma once
// The main window: the sidebar, the photo list over the bottom bar, and the template panel as
// the inspector. It presents what the window state and the model ask for (the open panel, the
// confirm sheet, the deletion question, the error alert) and clears the flag when it closes.
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>

#include <functional>

#include "ui_kit/desktop.hpp"
#include "workspace/credit_model.hpp"
#include "workspace/window_state.hpp"

class QDialog;
class QMessageBox;

namespace varnelt {

class MainWindow final : public QSplitter {
    Q_OBJECT
public:
    MainWindow(workspace::CreditModel& model, workspace::WindowState& state, FileDialogs& dialogs,
               QWidget* parent = nullptr);

    // "<folder name or Varnelt Rivodi> — <Project: name or Global only>".
    static QString title(const workspace::CreditModel& model);
    // Resumes the folder watch and scans the watched folder for leftovers.
    void shown();

Q_SIGNALS:
    void titleChanged(const QString& title);

private:
    void showMiddle();
    void showInspector();
    void presentImport();
    void presentConfirm();
    void presentDeletion();
    void presentError();

    workspace::CreditModel& model_;
    workspace::WindowState& state_;
    FileDialogs& dialogs_;
    QWidget* inspector_;
    QStackedWidget* middle_;
    QPointer<QDialog> confirm_;
    QPointer<QMessageBox> deletion_;
    QPointer<QMessageBox> error_;
};

// The top-level window "main" around MainWindow: its menu, its title, drops anywhere in it, and
// what showing and closing it mean to the application.
class MainScene final : public QMainWindow {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> shown;     // the content came on screen
        std::function<bool()> mayClose;  // false keeps the window
        std::function<void()> quit;      // the Quit command
    };

    MainScene(workspace::CreditModel& model, workspace::WindowState& state, FileDialogs& dialogs, Hooks hooks);
    MainWindow& content() { return *content_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    workspace::CreditModel& model_;
    MainWindow* content_;
    Hooks hooks_;
};

}  // namespace varnelt
