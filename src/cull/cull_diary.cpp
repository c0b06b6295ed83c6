#include "cull/cull_diary.hpp"
#include "cull/cull_diary_state.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/byte_span.hpp"
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/path_text.hpp"
#include "platform/serial_executor.hpp"
#include "platform/sys_seam.hpp"
#include "platform/trash.hpp"
#include "vocabulary/lettura_sicura.hpp"
#include "vocabulary/scrittura_sicura.hpp"

namespace varnelt {

namespace fs = std::filesystem;

namespace {

bool isFileLockPermission(int code) { return code == EACCES || code == EPERM || code == EROFS; }

}  // namespace

CullDiary::CullDiary(Path file) : CullDiary(std::move(file), Setup{}) {}

CullDiary::CullDiary(Path file, Setup setup)
    : file_(std::move(file)),
      setup_(std::move(setup)),
      state_(std::make_unique<State>()),
      executor_(std::make_unique<SerialExecutor>("varnelt.selects.diario")) {
    if (!setup_.discard)
        setup_.discard = [](const Path& archive) {
            try {
                (void)Trash::trashItem(archive);
            } catch (...) {
                // An archive that stays is no harm.
            }
        };
}

CullDiary::Path CullDiary::standardFile() { return folders::dataHome() / "Varnelt Selects" / "diario.jsonl"; }

std::shared_ptr<CullDiary> CullDiary::standard() { return standard(Setup{}); }

std::shared_ptr<CullDiary> CullDiary::standard(Setup setup) {
    return std::make_shared<CullDiary>(standardFile(), std::move(setup));
}

CullDiary::~CullDiary() {
    try {
        executor_->call([this] {
            withHook([this] { flushStep(); });
            if (state_->unsavedLines == 0) return;
            // The last chance to tell: these lines exist nowhere else.
            state_->tell(state_->lastFailure + "; " + std::to_string(state_->unsavedLines) +
                         " unsaved lines of the cull diary are lost");
        });
    } catch (...) {
        // The executor has stopped: nothing more can run.
    }
    executor_.reset();
    state_->dropHandle();
}

const std::string& CullDiary::queueLabel() const { return executor_->label(); }

void CullDiary::withHook(const std::function<void()>& work) {
    if (setup_.hook) {
        sys::ScopedHook scoped(*setup_.hook);
        work();
    } else {
        work();
    }
}

// Writing

int CullDiary::openHandle() {
    State& s = *state_;
    struct stat st {};
    if (s.handle) {
        // Another process's compaction may have put a new file under the name.
        if (::stat(file_.c_str(), &st) == 0 && st.st_dev == s.device && st.st_ino == s.inode) return 0;
        s.dropHandle();
    }
    fileops::FileDescriptor fd = fileops::openFile(file_, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (!fd) return errno;
    if (sys::fstat(fd.get(), &st) != 0) return errno;
    s.handle = std::move(fd);
    s.device = st.st_dev;
    s.inode = st.st_ino;
    return 0;
}

// Whether the file ends inside a line (a write cut short, here or in another process). Then
// the next line must start with a line feed of its own.
int CullDiary::endsInsideLine(bool& inside) {
    inside = false;
    struct stat st {};
    const int fd = state_->handle.get();
    if (sys::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    if (::lseek(fd, st.st_size - 1, SEEK_SET) < 0) return 0;
    char last = '\n';
    ssize_t got = fileops::retryOnEINTR([&] { return sys::read(fd, &last, 1); });
    if (got < 0) return errno;
    inside = got == 1 && last != '\n';
    return 0;
}

int CullDiary::writeToFile() {
    State& s = *state_;
    if (int e = fileops::makeFolders(file_.has_parent_path() ? file_.parent_path() : fs::path("."), 0755)) return e;
    // Shared with other appenders, exclusive against a compaction that replaces the file.
    std::optional<ScritturaSicura::FileLock> lock;
    try {
        lock.emplace(ScritturaSicura::lockFileBeside(file_), ScritturaSicura::FileLock::Mode::shared);
    } catch (const ScritturaSicura::FileLockError& e) {
        // Where no lock file can be made, no compaction can make its temporary file either.
        if (e.stage() != ScritturaSicura::FileLockError::Stage::open || !isFileLockPermission(e.code().value()))
            return e.code().value();
    }
    if (int e = openHandle()) return e;
    bool inside = false;
    if (int e = endsInsideLine(inside)) {
        s.dropHandle();
        return e;
    }
    std::string_view bytes = s.unsaved;
    std::string withBreak;
    if (inside && !bytes.empty()) {
        withBreak = "\n" + s.unsaved;
        bytes = withBreak;
    }
    // Counted by hand: after a write cut short, the whole lines that reached the file must not
    // go out again (a second copy could land after another instance's newer line).
    std::size_t done = 0;
    int e = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            fileops::retryOnEINTR([&] { return sys::write(s.handle.get(), bytes.data() + done, bytes.size() - done); });
        if (n <= 0) {
            e = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const std::size_t prefix = bytes.size() - s.unsaved.size();  // the line feed that closes a torn line
    if (done > prefix) {
        const auto lastBreak = s.unsaved.rfind('\n', done - prefix - 1);
        if (lastBreak != std::string::npos) {
            s.unsaved.erase(0, lastBreak + 1);
            s.needsSync = true;  // written, and counted as unsaved until a sync succeeds
        }
    }
    if (!e) e = fileops::fullSync(s.handle.get());
    if (!e) s.needsSync = false;
    if (e) s.dropHandle();  // the next flush opens the file again
    return e;
}

void CullDiary::flushStep() {
    State& s = *state_;
    if (s.unsaved.empty() && !s.needsSync) return;
    std::optional<std::string> failure;
    if (setup_.writeOverride) {
        try {
            setup_.writeOverride(bytesOf(s.unsaved));
        } catch (const std::exception& e) { failure = errorText(e); } catch (...) {
            failure = errorText(EIO);
        }
    } else if (int e = writeToFile()) {
        failure = errorText(e);
    }
    if (!failure) {
        s.unsaved.clear();
        s.unsavedLines = 0;
        if (s.failing) {
            s.failing = false;
            s.tell(std::nullopt);
        }
        return;
    }
    s.lastFailure = *failure;
    if (!s.failing) {
        s.failing = true;
        s.tell(failure);
    }
}

void CullDiary::append(std::vector<DiaryEntry> entries) {
    if (entries.empty()) return;
    ++queuedAppends_;
    executor_->post([this, entries = std::move(entries)] {
        State& s = *state_;
        for (const auto& entry : entries) {
            if (!isStorableAsText(Path(entry.path))) {
                // The line cannot be kept; the user hears of it once per photo and flushNow
                // keeps counting it as unsaved.
                ++s.unstorableLines;
                if (s.reportedPaths.insert(entry.path).second) s.tell(std::string(unstorableNameText));
                continue;
            }
            try {
                s.unsaved += entry.line();
                ++s.unsavedLines;
            } catch (const std::exception&) {
                // A time that JSON cannot hold: that entry only.
            }
        }
        // Appends that queued up behind this one go out with the last of them: one write and
        // one sync for the burst instead of one each.
        if (--queuedAppends_ == 0) withHook([this] { flushStep(); });
    });
}

void CullDiary::flush() {
    executor_->post([this] { withHook([this] { flushStep(); }); });
}

std::size_t CullDiary::flushNow() {
    return executor_->call([this] {
        withHook([this] { flushStep(); });
        return state_->unsavedLines + state_->unstorableLines;
    });
}

std::size_t CullDiary::pendingLines() {
    return executor_->call([this] { return state_->unsavedLines + state_->unstorableLines; });
}

void CullDiary::waitUntilIdle() {
    executor_->call([] {});
}

CullDiary::ErrorHandler CullDiary::errorHandler() {
    return executor_->call([this] { return state_->errorHandler; });
}

void CullDiary::setErrorHandler(ErrorHandler handler) {
    executor_->call([this, &handler] { state_->errorHandler = std::move(handler); });
}

// Reading

std::vector<DiaryEntry> CullDiary::readAll() {
    std::vector<std::uint8_t> bytes = executor_->call([this] {
        std::vector<std::uint8_t> gathered;
        withHook([&] {
            LetturaSicura read = LetturaSicura::leggi(file_);
            if (auto data = read.dati()) gathered.assign(data->begin(), data->end());
        });
        // A last line of the file without its line feed stays a line of its own.
        if (!gathered.empty() && gathered.back() != '\n') gathered.push_back('\n');
        gathered.insert(gathered.end(), state_->unsaved.begin(), state_->unsaved.end());
        return gathered;
    });
    return entries(bytes);
}

std::vector<DiaryEntry> CullDiary::entries(std::span<const std::uint8_t> bytes) {
    std::vector<DiaryEntry> found;
    for (auto line : diaryLines(bytes))
        if (auto entry = DiaryEntry::decodeLine(line)) found.push_back(std::move(*entry));
    return found;
}

// Texts

std::string CullDiary::errorText(int code) {
    switch (code) {
    case ENOSPC:
    case EDQUOT: return "disk full";
    case EACCES:
    case EPERM: return "no permission";
    case EROFS: return "read-only disk";
    default: return std::strerror(code);
    }
}

std::string CullDiary::errorText(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category())
            return errorText(system->code().value());
    }
    return error.what();
}

}  // namespace varnelt
