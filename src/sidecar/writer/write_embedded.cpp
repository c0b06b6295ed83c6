// Writing marks and the orientation into a photo file through the owner's route.
#include "sidecar/writer/queue_core.hpp"
#include "platform/exception_text.hpp"

namespace varnelt::SidecarWriter {

namespace {

std::string plainDescription(std::exception_ptr error) { return exceptionText(error, "errore sconosciuto"); }

// The route's questions: a route that throws or is missing a function cannot tell.
template <class R, class F, class... Args>
std::optional<R> ask(const F& function, Args&&... args) {
    if (!function) return std::nullopt;
    try {
        return function(std::forward<Args>(args)...);
    } catch (...) {
        Core::reportDropped();
        return std::nullopt;
    }
}

}  // namespace

std::optional<bool> Core::canEmbed(const Path& photo) {
    if (!setup.embedded) return false;
    const std::string path = pathOf(photo);
    if (auto known = s.embeddable.find(path); known != s.embeddable.end()) return known->second;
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
    if (p.remember && !s.embeddedOriginals.count(path)) {
        if (auto held = read()) s.embeddedOriginals.insert_or_assign(path, held->marks.value_or(Marks::unmarked));
    }

    EmbeddedMarks out{!p.fields.isEmpty() ? p.marks : std::nullopt, p.fields};
    std::optional<Marks>& marks = out.marks;
    const MarkFields fields = p.fields;
    auto original = s.embeddedOriginals.find(path);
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
        if (auto held = read())
            s.embeddedFirst.insert_or_assign(path,
                                             Queue::EmbeddedFirst{held->marks.value_or(Marks::unmarked), *p.before});
    }
    if (auto first = s.embeddedFirst.find(path); first != s.embeddedFirst.end()) {
        const Queue::EmbeddedFirst& seen = first->second;
        if (fields.contains(MarkFields::stars) && marks->stars == seen.selects.stars) marks->stars = seen.file.stars;
        if (fields.contains(MarkFields::color) && marks->color == seen.selects.color) marks->color = seen.file.color;
        if (fields.contains(MarkFields::flag) && marks->flag == seen.selects.flag) marks->flag = seen.file.flag;
    }
    return out;
}

void Core::embeddedWriteFailed(const Pending& p, const Path& photo, std::exception_ptr error) {
    const std::string description = plainDescription(error);
    const std::optional<Unwritable> why =
        ask<std::optional<Unwritable>>(setup.embedded->refusal, photo, error).value_or(std::nullopt);
    if (!why) {
        recordFailure(photo, description, p);
    } else {
        const std::string path = pathOf(photo);
        s.embeddable.insert_or_assign(path, false);
        if (s.refused.insert(path).second) tell(setup.onUnwritable, photo, *why);
        recordFailure(photo, description, std::nullopt);
    }
    tell(setup.onRewriting, photo, false);
}

void Core::writeEmbedded(const Pending& p, const Path& photo) {
    if (!setup.embedded) return;
    const EmbeddedFileWriter& route = *setup.embedded;
    if (ask<bool>(route.skip, photo).value_or(false)) return;
    const std::string path = pathOf(photo);
    auto read = [&] { return ask<std::optional<EmbeddedRead>>(route.read, photo).value_or(std::nullopt); };

    const std::optional<EmbeddedMarks> toWrite = embeddedMarks(p, photo);
    if (!toWrite) return;

    const std::optional<bool> can = canEmbed(photo);
    if (!can) {
        recordFailure(photo, "file non leggibile", p);
        return;
    }
    if (!*can) {
        if (s.refused.insert(path).second) tell(setup.onUnwritable, photo, Unwritable::format);
        return;
    }

    const std::optional<FileIdentity> before = FileIdentity::forURL(photo);
    tell(setup.onRewriting, photo, true);
    bool rewritten = false;
    try {
        if (!route.write) throw std::runtime_error("nessuna scrittura nel file");
        rewritten = route.write(photo, toWrite->marks, toWrite->fields, p.orientation, s.profile);
    } catch (...) {
        embeddedWriteFailed(p, photo, std::current_exception());
        return;
    }

    if (rewritten) {
        ++s.writes;
        noteOwnRewrite(path, before, FileIdentity::forURL(photo));
        tell(setup.onFileRewritten, photo);
        if (auto held = read()) {
            s.stamps.insert_or_assign(path, held->stamp);
            noteWritten(Written{photo, held->stamp, p.since}, std::nullopt, false);
        }
        return;
    }
    if (p.since) {
        if (auto held = read()) noteWritten(Written{photo, held->stamp, p.since}, std::nullopt, false);
    }
    tell(setup.onRewriting, photo, false);
}

}  // namespace varnelt::SidecarWriter
