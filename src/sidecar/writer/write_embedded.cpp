// Writing marks and the orientation into a photo file through the owner's route.
#include "sidecar/writer/queue_core.hpp"
#include "platform/exception_text.hpp"

namespace varnelt::SidecarWriter {

namespace {

std::string plainDescription(std::exception_ptr error) { return exceptionText(error, "errore sconosciuto"); }

// The route's questions: a route that throws or is missing a function cannot tell.
template <class R, class F, class... Args>
std::optional<R> ask(const F& function, Args&&... args) {
    // An absent function and one that throws give the same empty answer, so callers handle a
    // single "cannot tell" case; only the throw is reported as dropped.
    if (!function) return std::nullopt;
    try {
        return function(std::forward<Args>(args)...);
    } catch (...) {
        Core::reportDropped();
        return std::nullopt;
    }
}

}  // namespace

// Three answers are possible: true, false, or empty when the route cannot tell. Only a definite
// answer is kept in s.embeddable, so an unreadable file is asked about again next time.
std::optional<bool> Core::canEmbed(const Path& photo) {
    if (!setup.embedded) return false;
    const std::string path = pathOf(photo);
    if (auto known = s.embeddable.find(path); known != s.embeddable.end()) return known->second;
    // The route's own answer is optional and ask() wraps it in another; value_or flattens the two,
    // so "threw" and "does not know" both end up empty.
    std::optional<bool> answer = ask<std::optional<bool>>(setup.embedded->canWrite, photo).value_or(std::nullopt);
    if (answer) s.embeddable.insert_or_assign(path, *answer);
    return answer;
}

// The marks to write into the file and the fields they carry.
struct Core::EmbeddedMarks {
    std::optional<Marks> marks;
    MarkFields fields;
};

// Absent when there is nothing to write but the orientation is absent too.
std::optional<Core::EmbeddedMarks> Core::embeddedMarks(const Pending& p, const Path& photo) {
    const std::string path = pathOf(photo);
    auto read = [&] { return ask<std::optional<EmbeddedRead>>(setup.embedded->read, photo).value_or(std::nullopt); };
    // The original is taken once per path, before this change is written, because a later read
    // would return the queue's own marks. A failed read stores nothing, so a later change with
    // remember tries again.
    if (p.remember && !s.embeddedOriginals.count(path)) {
        if (auto held = read()) s.embeddedOriginals.insert_or_assign(path, held->marks.value_or(Marks::unmarked));
    }

    EmbeddedMarks out{!p.fields.isEmpty() ? p.marks : std::nullopt, p.fields};
    std::optional<Marks>& marks = out.marks;
    const MarkFields fields = p.fields;
    auto original = s.embeddedOriginals.find(path);
    // A restore overlays the queued fields on the original: with an original of 2 stars and red,
    // and a change to 5 stars carrying only the stars field, the result is 5 stars and red.
    // Without a remembered original, the change goes on as an ordinary one.
    if (p.restore && original != s.embeddedOriginals.end()) {
        if (!marks) {
            marks = original->second;
        } else {
            Marks restored = original->second;
            if (fields.contains(MarkFields::stars)) restored.stars = marks->stars;
            if (fields.contains(MarkFields::color)) restored.color = marks->color;
            if (fields.contains(MarkFields::flag)) restored.flag = marks->flag;
            marks = restored;
        }
        // The restored marks reach beyond the fields that were queued, so the field set is widened
        // to match.
        out.fields = MarkFields::rating;
        return out;
    }
    if (!marks) {
        if (!p.orientation) return std::nullopt;
        return out;
    }
    // When the owner's mark returns to what it was when the queue first met the photo, the
    // file gets back its own value rather than the owner's.
    if (!s.embeddedFirst.count(path) && p.before) {
        // The file's marks and the owner's marks before the change are stored as a pair, once per
        // path; a failed read leaves the pair to a later change.
        if (auto held = read())
            s.embeddedFirst.insert_or_assign(path,
                                             Queue::EmbeddedFirst{held->marks.value_or(Marks::unmarked), *p.before});
    }
    if (auto first = s.embeddedFirst.find(path); first != s.embeddedFirst.end()) {
        const Queue::EmbeddedFirst& seen = first->second;
        // Say the file held 3 stars while the owner's mark was 0. Going to 5 writes 5; going back
        // to 0 equals seen.selects, so 3 is written. Each field is compared on its own.
        if (fields.contains(MarkFields::stars) && marks->stars == seen.selects.stars) marks->stars = seen.file.stars;
        if (fields.contains(MarkFields::color) && marks->color == seen.selects.color) marks->color = seen.file.color;
        if (fields.contains(MarkFields::flag) && marks->flag == seen.selects.flag) marks->flag = seen.file.flag;
    }
    return out;
}

void Core::embeddedWriteFailed(const Pending& p, const Path& photo, std::exception_ptr error) {
    const std::string description = plainDescription(error);
    // No reason from the route means the failure may pass, so the change is handed to
    // recordFailure. With a reason, waiting would not help and the change is not kept.
    const std::optional<Unwritable> why =
        ask<std::optional<Unwritable>>(setup.embedded->refusal, photo, error).value_or(std::nullopt);
    if (!why) {
        recordFailure(photo, description, p);
    } else {
        const std::string path = pathOf(photo);
        // Overrides an earlier yes from canEmbed, so later changes stop there without trying the
        // write.
        s.embeddable.insert_or_assign(path, false);
        // insert().second is true only for a path not yet in the set, which keeps the notice from
        // repeating.
        if (s.refused.insert(path).second) tell(setup.onUnwritable, photo, *why);
        recordFailure(photo, description, std::nullopt);
    }
    tell(setup.onRewriting, photo, false);
}

std::optional<Core::EmbeddedStep> Core::startEmbedded(const Pending& p, const Path& photo) {
    if (!setup.embedded) return std::nullopt;
    const EmbeddedFileWriter& route = *setup.embedded;
    if (ask<bool>(route.skip, photo).value_or(false)) return std::nullopt;
    const std::string path = pathOf(photo);

    // Runs before the canEmbed check, so the original is remembered even if the file then proves
    // unwritable, and a change with nothing to write raises no refusal.
    std::optional<EmbeddedMarks> toWrite = embeddedMarks(p, photo);
    if (!toWrite) return std::nullopt;

    const std::optional<bool> can = canEmbed(photo);
    if (!can) {
        recordFailure(photo, "file non leggibile", p);
        return std::nullopt;
    }
    if (!*can) {
        if (s.refused.insert(path).second) tell(setup.onUnwritable, photo, Unwritable::format);
        return std::nullopt;
    }

    // The identity must be taken before the route writes: finishEmbedded pairs it with the one
    // found afterwards to note the rewrite as the queue's own.
    EmbeddedStep step{{photo, toWrite->marks, toWrite->fields, p.orientation}, FileIdentity::forURL(photo)};
    // From here a returned step must reach finishEmbedded, which closes this notice with
    // onRewriting false or, after a rewrite, with onFileRewritten.
    tell(setup.onRewriting, photo, true);
    return step;
}

void Core::finishEmbedded(const Pending& p, const EmbeddedStep& step, bool rewritten, std::exception_ptr error) {
    const Path& photo = step.request.photo;
    if (error) {
        embeddedWriteFailed(p, photo, error);
        return;
    }
    auto read = [&] { return ask<std::optional<EmbeddedRead>>(setup.embedded->read, photo).value_or(std::nullopt); };
    if (rewritten) {
        ++s.writes;
        noteOwnRewrite(pathOf(photo), step.before, FileIdentity::forURL(photo));
        tell(setup.onFileRewritten, photo);
        if (auto held = read()) {
            s.stamps.insert_or_assign(pathOf(photo), held->stamp);
            noteWritten(Written{photo, held->stamp, p.since}, std::nullopt, false);
        }
        return;
    }
    // The route reported no error and no rewrite; a change with a since date is still noted, under
    // the stamp the file has now.
    if (p.since) {
        if (auto held = read()) noteWritten(Written{photo, held->stamp, p.since}, std::nullopt, false);
    }
    tell(setup.onRewriting, photo, false);
}

void Core::writeEmbedded(const Pending& p, const Path& photo) {
    const auto step = startEmbedded(p, photo);
    if (!step) return;
    const auto& route = setup.embedded->write;
    const auto& r = step->request;
    bool rewritten = false;
    // Only the route's call is guarded, so an exception thrown inside finishEmbedded is not
    // mistaken for a failed write.
    std::exception_ptr error;
    try {
        if (!route) throw std::runtime_error("nessuna scrittura nel file");
        rewritten = route(photo, r.marks, r.fields, r.orientation, s.profile);
    } catch (...) { error = std::current_exception(); }
    finishEmbedded(p, *step, rewritten, error);
}

void Core::writeEmbeddedAll(const std::vector<std::pair<Pending, Path>>& photos) {
    std::vector<std::optional<EmbeddedStep>> steps;
    std::vector<EmbeddedFileWriter::Request> requests;
    steps.reserve(photos.size());
    for (const auto& [p, photo] : photos) {
        try {
            steps.push_back(startEmbedded(p, photo));
        } catch (...) {
            reportDropped();
            // An empty step keeps steps[i] lined up with photos[i] when starting a photo throws.
            steps.emplace_back();
        }
        if (steps.back()) requests.push_back(steps.back()->request);
    }
    std::vector<EmbeddedFileWriter::Outcome> outcomes;
    try {
        if (!requests.empty()) outcomes = setup.embedded->writeAll(requests, s.profile);
        // Outcomes are matched to requests by position alone, so with a different count none can
        // be attributed and every request is marked failed.
        if (outcomes.size() != requests.size()) throw std::runtime_error("nessuna scrittura nel file");
    } catch (...) { outcomes.assign(requests.size(), {false, std::current_exception()}); }
    std::size_t k = 0;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (!steps[i]) continue;
        // k advances only for photos that have a step: if the second of three was skipped,
        // outcomes[1] belongs to photos[2].
        const auto& outcome = outcomes[k++];
        try {
            finishEmbedded(photos[i].first, *steps[i], outcome.rewritten, outcome.error);
        } catch (...) { reportDropped(); }
    }
}

}  // namespace varnelt::SidecarWriter
