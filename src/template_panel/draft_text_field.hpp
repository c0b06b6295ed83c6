#pragma once
// The template panel's text field for texts stored in a cleaned-up form (names, camera bodies,
// keywords): every edit is committed at once, yet the field keeps what was typed, separators and
// spaces included, for as long as it still means what is stored.
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui_kit/kit_parts.hpp"

namespace varnelt {

// The text without leading and trailing white space and line breaks.
std::string trimmedName(std::string_view text);

// The title on the left, the line on the right, as every row of the panel.
QWidget* titledRow(QLabel* title, QWidget* editor, QWidget* parent);
inline constexpr int kTitleWidth = 118;

class DraftTextField final : public QWidget {
    Q_OBJECT
public:
    using Normalize = std::function<std::string(const std::string&)>;
    using Commit = std::function<void(const std::string&)>;

    DraftTextField(const QString& title, Normalize normalize, Commit commit, QWidget* parent = nullptr);

    // What the model holds now; the field shows displayedText, touching its text only when it differs.
    void setStored(const std::string& stored);
    // The draft while it normalises to what is stored, else the stored text.
    std::string displayedText() const;

    QLineEdit* line() const { return line_; }
    QLabel* title() const { return title_; }

private:
    void edited(const QString& text);
    void show();

    QLabel* title_;
    QLineEdit* line_;
    Normalize normalize_;
    Commit commit_;
    std::string stored_;
    std::optional<std::string> draft_;
};

// The keywords the edited template adds, with the global's below them for a project.
class KeywordsEditor final : public QWidget {
    Q_OBJECT
public:
    using Commit = std::function<void(const std::vector<std::string>&)>;

    explicit KeywordsEditor(Commit commit, QWidget* parent = nullptr);
    void update(const std::vector<std::string>& stored, const std::vector<std::string>& inherited);

    // Split as typed and joined with ", ".
    static std::string normalize(const std::string& text);
    static std::string joined(const std::vector<std::string>& keywords);

    DraftTextField* field() const { return field_; }
    QLabel* inheritedLine() const { return inherited_; }

private:
    DraftTextField* field_;
    kit::Etichetta* inherited_;
};

}  // namespace varnelt
