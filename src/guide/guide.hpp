#pragma once
// The guide: the built-in manual of a family application. The kit owns the model (a book of
// topics, each a list of blocks) and its window; the application fills the book. The model is
// plain values built once and then only read; texts are keys looked up when shown.
#include <QColor>
#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "app_services/seams.hpp"
#include "app_services/user_defaults.hpp"

class QCheckBox;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace varnelt {

// A text the reader sees: an English key of a string table, with arguments filled in at display
// time (%1, %2, … in the key).
struct GuideText {
    const char* table = "Guide";
    QString key;
    QStringList args;

    GuideText() = default;
    GuideText(const char* english) : key(QString::fromUtf8(english)) {}  // NOLINT: texts are written inline
    GuideText(const char* english, QStringList arguments)
        : key(QString::fromUtf8(english)), args(std::move(arguments)) {}
    GuideText(const char* stringTable, const char* english, QStringList arguments = {})
        : table(stringTable), key(QString::fromUtf8(english)), args(std::move(arguments)) {}

    // In the user's language, with the arguments in place.
    QString resolved() const;
    bool operator==(const GuideText& other) const {
        return QByteArrayView(table) == QByteArrayView(other.table) && key == other.key && args == other.args;
    }
};

struct GuideShortcut {
    QString keys;  // shown through the application's strings, as written when not translated
    GuideText command;
    bool operator==(const GuideShortcut&) const = default;
};

namespace guide {
struct Text {
    GuideText text;
};
struct Heading {
    GuideText text;
};
struct Note {
    GuideText text;
};
struct Steps {
    std::vector<GuideText> items;
};
struct List {
    std::vector<GuideText> items;
};
struct Window {
    QString image;  // a resource name: ":/…"
    std::vector<GuideText> legend;
};
struct Shortcuts {
    std::vector<GuideShortcut> rows;
};
struct Question {
    GuideText question;
    GuideText answer;
};
// Made on the main thread each time a page is built.
struct Custom {
    std::function<QWidget*()> make;
};
}  // namespace guide

using GuideBlock = std::variant<guide::Text, guide::Heading, guide::Note, guide::Steps, guide::List, guide::Window,
                                guide::Shortcuts, guide::Question, guide::Custom>;

struct GuideTopic {
    QString id;
    GuideText title;
    QString symbol;
    bool isWide = false;
    std::vector<GuideBlock> blocks;
};

struct GuideBook {
    GuideText appName;
    std::vector<GuideTopic> topics;
    std::optional<QUrl> pdf;
    QString launchKey;
    QColor accent;

    // The topic after the first one with that id; none after the last or for an unknown id.
    const GuideTopic* next(const QString& after) const;
    const GuideTopic* topic(const QString& id) const;
};

// One topic as a page: its heading, its blocks, and "Next: " when a topic follows.
class GuidePage final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int narrowWidth = 640;
    static constexpr int wideWidth = 900;

    GuidePage(GuideText appName, QColor accent, const GuideTopic& topic, const GuideTopic* next,
              std::function<void(const QString&)> go, UrlOpener& opener, QWidget* parent = nullptr);

    // The column that holds the page's items.
    QWidget* content() const { return content_; }

private:
    void addBlock(QVBoxLayout& layout, const GuideBlock& block);
    void addText(QVBoxLayout& layout, const guide::Text& block);
    void addHeading(QVBoxLayout& layout, const guide::Heading& block);
    void addNote(QVBoxLayout& layout, const guide::Note& block);
    void addSteps(QVBoxLayout& layout, const guide::Steps& block);
    void addList(QVBoxLayout& layout, const guide::List& block);
    void addWindowPicture(QVBoxLayout& layout, const guide::Window& block);
    void addShortcutTable(QVBoxLayout& layout, const guide::Shortcuts& block);
    void addQuestion(QVBoxLayout& layout, const guide::Question& block);
    void addCustom(QVBoxLayout& layout, const guide::Custom& block);

    GuideText appName_;
    QColor accent_;
    UrlOpener& opener_;
    QWidget* content_ = nullptr;
};

// The guide window's content: the topics on the left with "Show at launch" below them, the
// page of the chosen topic on the right.
class GuideView final : public QSplitter {
    Q_OBJECT
public:
    GuideView(GuideBook book, UserDefaults& defaults, UrlOpener& opener, QWidget* parent = nullptr);

    const GuideBook& book() const { return book_; }
    const std::optional<QString>& topic() const { return topic_; }
    // Selects the topic and shows its page; an id that no topic has shows an empty page.
    void setTopic(std::optional<QString> id);
    GuidePage* page() const { return page_; }
    QCheckBox* showAtLaunch() const { return showAtLaunch_; }
    QListWidget* list() const { return list_; }

private:
    void showPage();

    GuideBook book_;
    UserDefaults& defaults_;
    UrlOpener& opener_;
    std::optional<QString> topic_;
    QListWidget* list_ = nullptr;
    QCheckBox* showAtLaunch_ = nullptr;
    QWidget* detail_ = nullptr;
    QPointer<GuidePage> page_;
};

// A guide label: rich text made only by the guide's Markdown, links opened through the opener.
QLabel* guideMarkdownLabel(const QString& text, UrlOpener& opener, QWidget* parent = nullptr);

}  // namespace varnelt
