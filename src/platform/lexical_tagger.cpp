/*
 * Splits a text into words and gives each a rough class: noun, number or other. ApertiumTagger
 * sends the text through a chain of child processes, one chain per language kept running between
 * calls, and parses what comes back; WordShapeTagger goes by first character and length alone and
 * steps in when the chain fails or is not installed. A call passes through language detection,
 * escaping, Pipeline::run(), readStream() and classOf(). Request and answer are each one block
 * ended by NUL, so one answer must be read to its end before the next text is sent.
 */
#include "platform/lexical_tagger.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

// Handed to posix_spawnp so that the stages run with this program's environment.
extern char** environ;

namespace varnelt {

namespace {

// detectLanguage() looks up folded words in these lists, so an entry must be written in the form
// unicode::fold() yields or it never matches.
const std::vector<std::string_view> kItalian = {
    "un",    "uno",   "una",   "il",    "lo",    "la",      "i",      "gli",   "le",  "l",     "dei",
    "degli", "delle", "del",   "della", "nel",   "nella",   "sul",    "sulla", "sui", "sulle", "in",
    "a",     "al",    "alla",  "da",    "dal",   "dalla",   "di",     "con",   "tra", "fra",   "per",
    "su",    "sotto", "sopra", "dopo",  "prima", "durante", "mentre", "ecco",  "e"};
const std::vector<std::string_view> kEnglish = {"a",    "in",   "an",    "the",  "on",    "at",     "of",
                                                "with", "from", "under", "over", "after", "before", "during"};

bool isWordCharacter(char32_t c) { return unicode::isLetter(c) || unicode::isNumber(c); }

// An empty text gives 0, which spares the callers a check of their own.
char32_t firstCharacter(std::string_view text) {
    std::size_t i = 0;
    return text.empty() ? 0 : unicode::decodeOne(text, i);
}

bool startsLowerCase(std::string_view text) { return unicode::isLowercase(firstCharacter(text)); }

bool hasWordCharacter(std::string_view text) {
    const auto scalars = unicode::toUTF32(text);
    return std::any_of(scalars.begin(), scalars.end(), isWordCharacter);
}

// ---- processes

// Both ends of a socket pair, or LexicalTaggerError.
std::pair<fileops::FileDescriptor, fileops::FileDescriptor> socketPair() {
    int ends[2];
    // Close-on-exec keeps both ends out of every child except where spawn() duplicates one. A
    // stray copy in another child would hold the connection open after its owner has gone.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw LexicalTaggerError(std::string("socketpair: ") + std::strerror(errno));
    return {fileops::FileDescriptor(ends[0]), fileops::FileDescriptor(ends[1])};
}

std::optional<std::string> onPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    // An unset and an empty PATH both fall back to the usual system folders.
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Empty PATH entries, which a shell would take for the current folder, are passed over.
        if (folder.empty()) continue;
        std::string candidate = std::string(folder) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// One command line per stage, in the order the data flows. The program must stay first and its
// data file last, because isInstalled() checks exactly those two. The -z option makes a stage
// flush its output at each NUL; without it run() would wait for an answer still sitting in a
// buffer.
std::vector<std::vector<std::string>> stagesFor(TextLanguage language, const std::filesystem::path& root) {
    if (language == TextLanguage::italian) {
        const auto d = root / "apertium-spa-ita";
        return {{"lt-proc", "-z", "-w", (d / "ita-spa.automorf.bin").string()},
                {"cg-proc", "-z", "-w", (d / "ita-spa.rlx.bin").string()},
                {"apertium-tagger", "-z", "-g", "-p", (d / "ita-spa.prob").string()}};
    }
    const auto d = root / "apertium-eng-spa";
    return {{"lt-proc", "-z", (d / "eng-spa.automorf.bin").string()},
            {"apertium-tagger", "-z", "-g", "-p", (d / "eng-spa.prob").string()}};
}

}  // namespace

// ---- words and languages

namespace lexical {

const std::vector<std::string_view>& functionWords(TextLanguage language) {
    return language == TextLanguage::italian ? kItalian : kEnglish;
}

// The results are views into `text`, which must outlive them. Anything that is neither letter nor
// number separates words: "l'alba 12" gives "l", "alba" and "12".
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < text.size()) {
        // decodeOne moves i past the character, so its first byte is remembered here for the start
        // or end of a word.
        const std::size_t at = i;
        const char32_t c = unicode::decodeOne(text, i);
        if (isWordCharacter(c)) {
            if (start == std::string_view::npos) start = at;
        } else if (start != std::string_view::npos) {
            out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        }
    }
    // A word that runs to the end of the text has no separator after it to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

TextLanguage detectLanguage(std::string_view text) {
    static const std::unordered_set<std::string_view> italian(kItalian.begin(), kItalian.end());
    static const std::unordered_set<std::string_view> english(kEnglish.begin(), kEnglish.end());
    std::size_t it = 0, en = 0;
    for (auto word : words(text)) {
        const std::string folded = unicode::fold(word);
        // Words in both lists, such as "in" and "a", count for both sides and cancel out. "in the"
        // scores 1 for Italian and 2 for English.
        it += italian.count(folded);
        en += english.count(folded);
    }
    // A tie, including a text without any function word, goes to Italian.
    return en > it ? TextLanguage::english : TextLanguage::italian;
}

}  // namespace lexical

// ---- word shapes

std::vector<LexicalToken> WordShapeTagger::tag(std::string_view text) {
    std::vector<LexicalToken> out;
    for (auto word : lexical::words(text)) {
        LexicalClass kind = LexicalClass::other;
        // The number test comes first. Of the rest, "casa" with four characters is a noun, while
        // "blu" is too short and "Roma" starts with a capital, so both are other.
        if (unicode::isNumber(firstCharacter(word))) kind = LexicalClass::number;
        else if (startsLowerCase(word) && unicode::codePointCount(unicode::fold(word)) > 3) kind = LexicalClass::noun;
        out.push_back({std::string(word), kind});
    }
    return out;
}

// ---- the stream format

namespace apertium {

// Reads units of the form ^surface/analysis$ and skips whatever lies between them.
// "^case/casa<n><f>$" gives the surface "case" and the tags "n" and "f". Malformed output throws,
// because a guess here could shift words against their classes.
std::vector<Unit> readStream(std::string_view s) {
    std::vector<Unit> units;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // An escaped character between units is skipped as a pair, so an escaped "^" does not open
        // a unit.
        if (c == '\\') {
            if (i + 1 >= s.size()) throw LexicalTaggerError("tagger output ends in an escape");
            i += 2;
            continue;
        }
        if (c != '^') {
            ++i;
            continue;
        }
        ++i;
        Unit unit;
        std::string analysis;
        bool inAnalysis = false;
        bool closed = false;
        while (i < s.size()) {
            const char d = s[i];
            if (d == '\\') {
                if (i + 1 >= s.size()) throw LexicalTaggerError("tagger output ends in an escape");
                (inAnalysis ? analysis : unit.surface).push_back(s[i + 1]);
                // The surface gets the bare character, but the analysis keeps its backslash, put
                // in just before the character. The tag scan below needs it to tell an escaped "<"
                // or "+" from a real one.
                if (inAnalysis) analysis.insert(analysis.size() - 1, 1, '\\');
                i += 2;
                continue;
            }
            if (d == '^') throw LexicalTaggerError("tagger output opens a unit inside a unit");
            ++i;
            if (d == '$') {
                closed = true;
                break;
            }
            if (d == '/' && !inAnalysis) {
                inAnalysis = true;
                continue;
            }
            if (d == '/' && inAnalysis) break;  // further analyses: only the first counts
            (inAnalysis ? analysis : unit.surface).push_back(d);
        }
        // Reached without a closing "$" either at a second analysis or at the end of the input. In
        // the second case the loop does nothing and the check after it throws.
        if (!closed) {
            // Skip the remaining analyses of the unit up to its end.
            while (i < s.size() && !closed) {
                if (s[i] == '\\') {
                    if (i + 1 >= s.size()) throw LexicalTaggerError("tagger output ends in an escape");
                    i += 2;
                    continue;
                }
                if (s[i] == '^') throw LexicalTaggerError("tagger output opens a unit inside a unit");
                closed = s[i] == '$';
                ++i;
            }
        }
        if (!closed) throw LexicalTaggerError("tagger output has a unit that is not closed");
        if (!inAnalysis) throw LexicalTaggerError("tagger output has a unit without an analysis");
        // A leading "*" marks a word the dictionary lacks. An escaped one is stored with its
        // backslash in front, so it does not count.
        unit.unknown = !analysis.empty() && analysis.front() == '*';
        // Tags of the first part of the analysis (before a "+" that joins a contraction).
        for (std::size_t k = 0; k < analysis.size(); ++k) {
            const char a = analysis[k];
            if (a == '\\') {
                ++k;
                continue;
            }
            // In "di<pr>+il<det>" the scan stops at the "+", leaving "pr" as the only tag.
            if (a == '+') break;
            if (a != '<') continue;
            const auto end = analysis.find('>', k + 1);
            if (end == std::string::npos) throw LexicalTaggerError("tagger output has a tag that is not closed");
            unit.tags.push_back(analysis.substr(k + 1, end - k - 1));
            // The loop's own increment then steps past the ">".
            k = end;
        }
        units.push_back(std::move(unit));
    }
    return units;
}

// Puts a backslash before each character that has a meaning in the stream, so that it comes back
// as plain text in a unit's surface. Bytes of multi-byte UTF-8 characters match no case and pass
// through unchanged.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        // A NUL inside the text would end the block early and leave the rest to be answered as a
        // second one.
        case '\0': out.push_back(' '); break;
        case '^':
        case '$':
        case '[':
        case ']':
        case '\\':
        case '/':
        case '<':
        case '>':
        case '@':
        case '{':
        case '}':
        case '*':
        case '#':
        case '+':
        case '~':
            out.push_back('\\');
            out.push_back(c);
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Only the first tag is compared, and as a whole: "np" is not "n". A word the dictionary lacks
// counts as a noun when it starts in lower case; a capitalised one stays other.
LexicalClass classOf(const Unit& unit) {
    if (!unit.tags.empty() && unit.tags.front() == "num") return LexicalClass::number;
    if (!unit.tags.empty() && unit.tags.front() == "n") return LexicalClass::noun;
    if (unit.unknown && startsLowerCase(unit.surface)) return LexicalClass::noun;
    return LexicalClass::other;
}

}  // namespace apertium

// ---- the pipelines

struct ApertiumTagger::Pipeline {
    // Processes started and not yet waited for, in stage order. Until waitpid() collects a child
    // its pid cannot be reused, so the kill in stop() reaches the right process.
    std::vector<pid_t> children;
    fileops::FileDescriptor input;   // our end of the first stage's standard input
    fileops::FileDescriptor output;  // our end of the last stage's standard output

    Pipeline(const std::vector<std::vector<std::string>>& stages) {
        try {
            start(stages);
        } catch (...) {
            // The destructor does not run for an object whose constructor threw, so stages already
            // started are ended here.
            stop();
            throw;
        }
    }
    ~Pipeline() { stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void start(const std::vector<std::vector<std::string>>& stages) {
        // Sockets on our side, so that a write to a stage that died fails with EPIPE instead of
        // raising SIGPIPE in the whole program.
        auto [ourIn, childIn] = socketPair();
        input = std::move(ourIn);
        auto [ourOut, lastOut] = socketPair();
        output = std::move(ourOut);
        // The stages' messages go to /dev/null instead of this program's standard error.
        const auto devNull = fileops::openFile("/dev/null", O_WRONLY | O_CLOEXEC);
        fileops::FileDescriptor readFrom = std::move(childIn);
        for (std::size_t k = 0; k < stages.size(); ++k) {
            // Both are scoped to one round. A write end left open in this process would keep the
            // next stage from seeing end of file when its predecessor dies.
            fileops::FileDescriptor nextRead, writeTo;
            // There is one pipe fewer than there are stages: the last stage writes to the socket
            // whose other end is `output`.
            if (k + 1 < stages.size()) {
                int p[2];
                if (::pipe2(p, O_CLOEXEC) != 0) throw LexicalTaggerError(std::string("pipe: ") + std::strerror(errno));
                nextRead = fileops::FileDescriptor(p[0]);
                writeTo = fileops::FileDescriptor(p[1]);
            }
            spawn(stages[k], readFrom.get(), writeTo ? writeTo.get() : lastOut.get(), devNull.get());
            readFrom = std::move(nextRead);
        }
    }

    void spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates made as 0, 1 and 2 lose the close-on-exec flag and survive into the new
        // program; the original descriptors do not.
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
        std::vector<char*> args;
        // The pointers refer to the strings in `argv`, which outlive the call. The cast only
        // satisfies the C signature.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns its error number instead of setting errno.
        if (rc != 0) throw LexicalTaggerError(argv[0] + ": " + std::strerror(rc));
        children.push_back(pid);
    }

    // The kill comes before the wait, so waiting does not depend on a stage noticing that its
    // input was closed. The wait then collects the child, which would otherwise remain as a
    // zombie.
    void stop() {
        (void)input.close();
        (void)output.close();
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            int status = 0;
            (void)fileops::retryOnEINTR([&] { return ::waitpid(pid, &status, 0); });
        }
        children.clear();
    }

    // Sends one block ended by NUL and reads the tagged block up to its NUL.
    std::string run(std::string_view block, std::chrono::milliseconds limit) {
        // One deadline covers the whole exchange; it is not renewed when part of the answer
        // arrives.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string request(block);
        request.push_back('\0');
        std::size_t sent = 0;
        std::string reply;
        char buffer[8192];
        for (;;) {
            auto left = [&] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                             std::chrono::steady_clock::now())
                    .count();
            };
            if (left() <= 0) throw LexicalTaggerError("the tagger did not answer in time");
            pollfd fds[2] = {{output.get(), POLLIN, 0}, {input.get(), POLLOUT, 0}};
            // Once the request is sent, the input entry, which is second for this reason, drops
            // out of the poll. A socket with room to write would make every poll return at once
            // and the loop spin.
            const nfds_t count = sent < request.size() ? 2 : 1;
            // The wait left is taken anew after a signal, so signals cannot push the deadline back.
            const int ready = fileops::retryOnEINTR(
                [&] { return ::poll(fds, count, static_cast<int>(std::clamp<long long>(left(), 0, 1000))); });
            if (ready < 0) throw LexicalTaggerError(std::string("poll: ") + std::strerror(errno));
            if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n = fileops::retryOnEINTR(
                    [&] { return ::send(input.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL); });
                if (n < 0 && errno != EAGAIN)
                    throw LexicalTaggerError(std::string("the tagger stopped reading: ") + std::strerror(errno));
                if (n > 0) sent += static_cast<std::size_t>(n);
            }
            if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
                const ssize_t n = fileops::retryOnEINTR([&] { return ::read(output.get(), buffer, sizeof buffer); });
                // End of file before the NUL means that the last stage is gone and no answer will
                // follow.
                if (n == 0) throw LexicalTaggerError("the tagger stopped");
                if (n < 0) {
                    if (errno == EAGAIN) continue;
                    throw LexicalTaggerError(std::string("read: ") + std::strerror(errno));
                }
                reply.append(buffer, static_cast<std::size_t>(n));
                if (const auto end = reply.find('\0'); end != std::string::npos) {
                    // The NUL must be the last byte received, and the request must have gone out
                    // whole. Otherwise bytes left over would be taken for the answer to the next
                    // text.
                    if (end + 1 != reply.size() || sent < request.size())
                        throw LexicalTaggerError("the tagger answered out of turn");
                    reply.pop_back();
                    return reply;
                }
            }
        }
    }
};

ApertiumTagger::ApertiumTagger(std::filesystem::path dataRoot, std::chrono::milliseconds limit)
    : dataRoot_(std::move(dataRoot)), limit_(limit) {}

ApertiumTagger::~ApertiumTagger() = default;

// Both languages must be complete, since the text decides later which one is used. For each stage
// the program must be found on PATH and the data file must exist.
bool ApertiumTagger::isInstalled(const std::filesystem::path& dataRoot) {
    for (auto language : {TextLanguage::italian, TextLanguage::english}) {
        for (const auto& stage : stagesFor(language, dataRoot)) {
            if (!onPath(stage.front())) return false;
            std::error_code ec;
            if (!std::filesystem::is_regular_file(stage.back(), ec)) return false;
        }
    }
    return true;
}

std::vector<LexicalToken> ApertiumTagger::tagStrictly(std::string_view text) {
    // Well-formed UTF-8 only: a malformed byte becomes U+FFFD.
    const std::string clean = unicode::toUTF8(unicode::toUTF32(text));
    const TextLanguage language = lexical::detectLanguage(clean);
    // Held for the whole exchange: answers carry no mark of the text they belong to, so two
    // threads sharing a pipeline could get each other's. It also guards the creation and reset of
    // pipelines.
    std::lock_guard lock(mutex_);
    auto& pipeline = pipelines_[static_cast<std::size_t>(language)];
    try {
        // The stages start with the first text in their language and are then reused, which saves
        // loading the dictionaries for each text.
        if (!pipeline) pipeline = std::make_unique<Pipeline>(stagesFor(language, dataRoot_));
        const std::string tagged = pipeline->run(apertium::escape(clean), limit_);
        std::vector<LexicalToken> out;
        for (const auto& unit : apertium::readStream(tagged)) {
            if (!hasWordCharacter(unit.surface)) continue;  // punctuation
            out.push_back({unit.surface, apertium::classOf(unit)});
        }
        return out;
    } catch (...) {
        // After a failure the stream may still hold part of an answer. Dropping the pipeline kills
        // its stages, and the next call starts a fresh one.
        pipeline.reset();
        throw;
    }
}

std::vector<LexicalToken> ApertiumTagger::tag(std::string_view text) {
    // Only the tagger's own errors lead to the word shapes; others, such as running out of memory,
    // reach the caller.
    try {
        return tagStrictly(text);
    } catch (const LexicalTaggerError&) { return WordShapeTagger().tag(text); }
}

LexicalTagger& LexicalTagger::shared() {
    // Checked once per process, so a tagger installed or removed later is not noticed until a
    // restart. Each static below is built only if its branch is reached.
    static const bool installed = ApertiumTagger::isInstalled();
    if (installed) {
        static ApertiumTagger tagger;
        return tagger;
    }
    static WordShapeTagger fallback;
    return fallback;
}

}  // namespace varnelt
