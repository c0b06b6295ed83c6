#pragma once
// The model's messages that count photos or templates, each in the form its number asks for
// ("1 photo back as it was.", "2 photos back as they were."): the catalogues hold the singular
// and plural of every one, English's included. Any thread.
#include <QString>

#include "workspace/apply_outcome.hpp"

namespace varnelt::workspace {

// After Undo: the photos put back, then those changed since and those that failed, when any.
QString undoMessageText(const UndoOutcome& outcome);
// After a bib reading: in how many of the photos read numbers were found, then those unread.
QString bibMessageText(int found, int read, int unread);
// The failure line of the photos left when the disk went away during an apply.
QString diskGoneText(int photos);
// Before the list of templates that could not be imported.
QString importedText(int templates);

}  // namespace varnelt::workspace
