/*
 * Turns tooltip text that Qt would take for markup into escaped rich text, leaving other text
 * unchanged.
 */
#include "ui_kit/kit_text.hpp"

#include <QTextDocument>

namespace varnelt {

QString plainTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace varnelt
