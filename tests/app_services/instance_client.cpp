// A bare client of the single-instance socket, run by the tests as another user: connects,
// asks for the main window back and waits for the answer. Exit 0: acknowledged; 2: cannot
// connect; 3: no answer. With "hold" it only waits for the other end to close (exit 0).
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    const std::string path = argv[1];
    const bool hold = argc > 2 && std::strcmp(argv[2], "hold") == 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return 64;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 2;
    char answer = 0;
    if (!hold) {
        const char frame[] = {0, 0, 0, 1, 'B'};
        if (::write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) return 3;
        return ::read(fd, &answer, 1) == 1 && answer == 'K' ? 0 : 3;
    }
    while (::read(fd, &answer, 1) > 0) {}
    return 0;
}
