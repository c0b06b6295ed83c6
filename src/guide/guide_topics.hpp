#pragma once
// The application's guide: its twelve topics, the shortcut rows and the captioned screenshots.
#include <QLabel>
#include <QString>
#include <QWidget>

#include <string_view>
#include <vector>

#include "guide/guide.hpp"

namespace varnelt {

// The topics in sidebar order, built on first use and kept for the life of the process.
const std::vector<GuideTopic>& guideTopics();
// The book of the guide window: no PDF, "showsGuideAtLaunch".
GuideBook guideBook();

// "it" when the running language is Italian of any region, else "en".
QString guideLanguage(std::string_view running);
// The resource of a screenshot: ":/guide/Guida-<name>-<language>.png".
QString guideShotPath(const QString& name, const QString& language);

// A screenshot of the application with its caption under it. The caption wraps and is never
// cut; without the picture the caption stands alone.
class GuideShot final : public QWidget {
    Q_OBJECT
public:
    GuideShot(QString name, QString caption, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    QLabel* caption() const { return caption_; }
    // The picture shown, or null when the resource is missing.
    QWidget* picture() const { return picture_; }

private:
    QString name_;
    QLabel* caption_ = nullptr;
    QWidget* picture_ = nullptr;
};

}  // namespace varnelt
