/*
 * Turns a job kind into the title and the hint that the windows show for it. Both functions pick a
 * literal in a switch and pass it through one helper, so the translation is looked up at each call
 * and follows the translators installed then.
 */
#include "template_panel/job_kind_text.hpp"

#include <QCoreApplication>

namespace varnelt {

namespace {
// QT_TRANSLATE_NOOP only marks a literal for extraction; the lookup happens here. The context must
// stay "JobKind" in both places, or the English text comes back untranslated.
QString text(const char* english) { return QCoreApplication::translate("JobKind", english); }
}  // namespace

QString jobKindTitle(JobKind kind) {
    switch (kind) {
    case JobKind::general: return text(QT_TRANSLATE_NOOP("JobKind", "General"));
    case JobKind::editorial: return text(QT_TRANSLATE_NOOP("JobKind", "Editorial or agency"));
    case JobKind::stock: return text(QT_TRANSLATE_NOOP("JobKind", "Stock"));
    case JobKind::web: return text(QT_TRANSLATE_NOOP("JobKind", "Web (Google Images)"));
    case JobKind::privateClient: return text(QT_TRANSLATE_NOOP("JobKind", "Private client (weddings, portraits)"));
    }
    return {};
}

QString jobKindHint(JobKind kind) {
    switch (kind) {
    // The template panel hides its hint label when this string is empty.
    case JobKind::general: return {};
    case JobKind::editorial:
        return text(QT_TRANSLATE_NOOP(
            "JobKind",
            "Agencies reject photos without caption, place and date: credit line, caption, city, country and "
            "the shooting date are required."));
    case JobKind::stock: return text(QT_TRANSLATE_NOOP("JobKind", "Stock sites want title, caption and keywords."));
    case JobKind::web:
        return text(QT_TRANSLATE_NOOP("JobKind",
                                      "Credit line and rights web page give the “Licensable” badge in Google Images."));
    case JobKind::privateClient:
        return text(QT_TRANSLATE_NOOP(
            "JobKind", "Usage terms and an email, so the client knows how to use the photos and whom to ask."));
    }
    // Reached only by a value that matches none of the cases.
    return {};
}

}  // namespace varnelt
