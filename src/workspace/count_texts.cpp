/*
 * Builds messages that hold a count by handing userText a plural form and the number that selects
 * it. Longer messages are joined from separate sentences, since one translated text can follow
 * only one number.
 */
#include "workspace/count_texts.hpp"

#include "workspace/user_text.hpp"

namespace varnelt::workspace {

QString undoMessageText(const UndoOutcome& outcome) {
    QString message = userText(QT_TRANSLATE_N_NOOP("CreditModel", "%n photos back as they were."), outcome.restored);
    // A zero count adds no sentence: 3 restored, 0 changed and 1 failed give the first and the
    // last sentence only.
    if (outcome.changedSince > 0)
        message += u' ' + userText(QT_TRANSLATE_N_NOOP("CreditModel", "%n changed afterwards, left as they are."),
                                   outcome.changedSince);
    if (!outcome.failed.empty())
        message += u' ' + userText(QT_TRANSLATE_N_NOOP("CreditModel", "%n could not be restored."),
                                   static_cast<int>(outcome.failed.size()));
    return message;
}

QString bibMessageText(int found, int read, int unread) {
    // The noun goes with the photos read: "in 1 of 1 photo", "in 0 of 2 photos".
    QString message =
        userText(QT_TRANSLATE_N_NOOP("CreditModel", "Bib numbers found in %1 of %n photos."), read).arg(found);
    // Photos that could not be read stand apart from the read count of the first sentence.
    if (unread > 0) message += u' ' + userText(QT_TRANSLATE_N_NOOP("CreditModel", "%n could not be read."), unread);
    return message;
}

QString diskGoneText(int photos) {
    return userText(QT_TRANSLATE_N_NOOP("CreditModel", "%n photos not written: the disk is no longer connected."),
                    photos);
}

QString importedText(int templates) {
    return userText(QT_TRANSLATE_N_NOOP("CreditModel", "%n templates imported. "), templates);
}

}  // namespace varnelt::workspace
