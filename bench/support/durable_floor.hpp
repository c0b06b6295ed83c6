#pragma once
// The floor of any durable rewrite of a file, with nothing else: read it, write a temporary
// beside it, fsync, rename it over the file, fsync the folder; and of a group of them. Written as plain C calls so that
// no library of ours stands between a benchmark and the system; 0 on success, -1 with errno.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace varnelt::bench {

// The file's bytes into a fresh temporary, synced and closed.
inline int syncedCopy(const char* path, const char* temporary) {
    static char* buffer = nullptr;
    static size_t room = 0;
    int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    size_t used = 0;
    for (;;) {
        if (used == room) {
            room = room ? room * 2 : (1u << 20);
            buffer = static_cast<char*>(realloc(buffer, room));
        }
        ssize_t got = read(in, buffer + used, room - used);
        if (got < 0) return close(in), -1;
        if (got == 0) break;
        used += (size_t)got;
    }
    close(in);
    int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    for (size_t done = 0; done < used;) {
        ssize_t put = write(out, buffer + done, used - done);
        if (put < 0) return close(out), -1;
        done += (size_t)put;
    }
    if (fsync(out) != 0) return close(out), -1;
    return close(out);
}

inline int syncFolder(const char* folder) {
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    int synced = fsync(dir);
    close(dir);
    return synced;
}

inline int durableRewrite(const char* path, const char* temporary, const char* folder) {
    if (syncedCopy(path, temporary) != 0) return -1;
    if (rename(temporary, path) != 0) return -1;
    return syncFolder(folder);
}

// The floor of a group commit of files of one folder: each copied to its synced temporary, then
// each renamed over its file, then the folder synced once.
inline int durableRewriteGroup(const char* const* paths, const char* const* temporaries, size_t count,
                               const char* folder) {
    for (size_t i = 0; i < count; ++i)
        if (syncedCopy(paths[i], temporaries[i]) != 0) return -1;
    for (size_t i = 0; i < count; ++i)
        if (rename(temporaries[i], paths[i]) != 0) return -1;
    return syncFolder(folder);
}

}  // namespace varnelt::bench
