#pragma once
// The family's word mark for one application: the family word, the application's word on a
// chip and, for beta builds, a BETA capsule. One accessible element named after the application.
#include <QWidget>

#include "app_services/app_identity.hpp"

namespace varnelt {

class BrandMark : public QWidget {
    Q_OBJECT
public:
    BrandMark(const AppIdentity& identity, bool isBeta, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout layout() const;
    QFont familyFont() const;
    QFont wordFont() const;
    QFont betaFont() const;

    AppIdentity identity_;
    bool isBeta_;
};

}  // namespace varnelt
