// One in-file credit write into the photo named on the command line, or the undo of one, for
// measuring its peak memory from outside (embedded_write_bench runs it under /usr/bin/time -v):
//   bench_write_peak PHOTO [RECORD]      writes; with RECORD, keeps the undo record there
//   bench_write_peak --undo PHOTO RECORD  undoes the write RECORD describes
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "photo_file/embedded_iptc.hpp"

namespace {

using namespace varnelt;

IPTCPatch patch() {
    return IPTCPatch(
        {{IPTCField::creator, "Anna Rossì"},
         {IPTCField::copyright, "© 2024 Anna Rossì"},
         {IPTCField::city, "Genova " + std::to_string(std::chrono::system_clock::now().time_since_epoch().count())}},
        {"porto"});
}

}  // namespace

int main(int argc, char** argv) {
    const bool undo = argc == 4 && std::strcmp(argv[1], "--undo") == 0;
    if (!undo && argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s PHOTO [RECORD] | --undo PHOTO RECORD\n", argv[0]);
        return 2;
    }
    try {
        if (undo) {
            const auto snapshot = nlohmann::json::parse(std::ifstream(argv[3])).get<EmbeddedSnapshot>();
            EmbeddedIPTC::restore(snapshot, std::nullopt, argv[2]);
            return 0;
        }
        const auto written =
            EmbeddedIPTC::write(patch(), std::chrono::system_clock::now(), argv[1], [](const auto&) {});
        if (written && argc == 3) std::ofstream(argv[2]) << nlohmann::json(written->before).dump();
        return written ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
