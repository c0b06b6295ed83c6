/*
 * Maps each job kind to its title, translated at the moment of the call, so a change of language
 * shows at the next call.
 */
#include "template_panel/confirm_job_kind.hpp"

#include <QCoreApplication>

namespace varnelt {

QString confirmJobKindTitle(JobKind kind) {
    // Stays in place for a value that matches no case. The macros below only mark the texts for
    // translation.
    const char* english = "General";
    switch (kind) {
    case JobKind::general: english = QT_TRANSLATE_NOOP("JobKind", "General"); break;
    case JobKind::editorial: english = QT_TRANSLATE_NOOP("JobKind", "Editorial or agency"); break;
    case JobKind::stock: english = QT_TRANSLATE_NOOP("JobKind", "Stock"); break;
    case JobKind::web: english = QT_TRANSLATE_NOOP("JobKind", "Web (Google Images)"); break;
    case JobKind::privateClient: english = QT_TRANSLATE_NOOP("JobKind", "Private client (weddings, portraits)"); break;
    }
    return QCoreApplication::translate("JobKind", english);
}

}  // namespace varnelt
