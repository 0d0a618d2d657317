// ky-replay: runs a pcap file through the capture pipeline into a combat store
// and prints a short summary. A developer tool for tests and benchmarks.

#include "replay.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 2 || std::string_view(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: replay <capture.pcap>\n");
        return 2;
    }
    auto result = ky::replay::run_pcap(argv[1]);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    std::fputs(ky::replay::summary(*result).c_str(), stdout);
    return 0;
}
