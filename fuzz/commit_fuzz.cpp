// libFuzzer target: arbitrary bytes opened as a storage read-write; when the
// engine accepts the file, one value is changed, the storage committed and
// the file reloaded (fuzz/commit_round_trip.h). Any fault of that round trip
// is reported by abort; a damaged file may be refused with FileException.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/commit_round_trip.h"

namespace {

const std::string& InputPath() {
    static const std::string path = [] {
        const char* dir = ::getenv("TMPDIR");
        std::string base =
            dir && *dir ? dir : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string pattern = base + "/ravlin-commit-fuzz-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(InputPath().c_str()); });
        return pattern;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    std::string fault = ravlin::fuzzing::CommitRoundTripFault(path);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
