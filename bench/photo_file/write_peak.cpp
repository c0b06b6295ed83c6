// One in-file credit write into the photo named on the command line, for measuring its peak
// memory from outside (embedded_write_bench runs it under /usr/bin/time -v).
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "photo_file/embedded_iptc.hpp"

int main(int argc, char** argv) {
    using namespace varnelt;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PHOTO\n", argv[0]);
        return 2;
    }
    const IPTCPatch patch(
        {{IPTCField::creator, "Anna Rossì"},
         {IPTCField::copyright, "© 2024 Anna Rossì"},
         {IPTCField::city, "Genova " + std::to_string(std::chrono::system_clock::now().time_since_epoch().count())}},
        {"porto"});
    try {
        const bool written =
            EmbeddedIPTC::write(patch, std::chrono::system_clock::now(), argv[1], [](const auto&) {}).has_value();
        return written ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
