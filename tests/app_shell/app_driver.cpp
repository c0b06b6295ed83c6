// The application as the window tests run it: runApplication with a probe on the local socket
// named by VARNELT_PROBE_SOCKET. A test program, not a product command.
//
//   app_driver [--write-delay-ms N] [--quit-wait-ms N] [ARGUMENT...]
//
// --write-delay-ms N waits N ms before each photo an apply writes, so that a test can act while
// an apply runs; the writes themselves are the real ones. --quit-wait-ms N shortens the wait of
// a quit for a stopped apply.
#include <QString>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app_shell/run_application.hpp"
#include "app_shell/varnelt_credit_app.hpp"
#include "probe.hpp"
#include "workspace/apply_batch.hpp"

using namespace varnelt;

int main(int argc, char** argv) {
    int delayMs = 0;
    int quitWaitMs = 0;
    std::vector<char*> arguments{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write-delay-ms") == 0 && i + 1 < argc) delayMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--quit-wait-ms") == 0 && i + 1 < argc) quitWaitMs = std::atoi(argv[++i]);
        else arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    return runApplication(count, arguments.data(), [&](VarneltCreditApp& app) {
        if (const char* socket = std::getenv("VARNELT_PROBE_SOCKET")) new Probe(app, QString::fromLocal8Bit(socket));
        if (quitWaitMs > 0) app.delegate().quitWait = std::chrono::milliseconds(quitWaitMs);
        if (delayMs > 0) {
            app.model().photoWriter = [delayMs, writer = workspace::creditPhotoWriter()](
                                          const IPTCPatch& patch, const std::filesystem::path& photo,
                                          CreditJournal* journal, Instant date, const std::optional<IPTCFields>& f) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                return writer(patch, photo, journal, date, f);
            };
        }
    });
}
