// libFuzzer target: arbitrary bytes opened as a storage, read-only, and read
// through completely. A damaged file may raise FileException; anything else
// (a crash, a sanitizer report, a hang, unbounded memory) is a fault.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "fuzz/read_everything.h"

namespace {

// One file per process, rewritten for every input; on tmpfs when there is one.
const std::string& InputPath() {
    static const std::string path = [] {
        const char* dir = ::getenv("TMPDIR");
        std::string base =
            dir && *dir ? dir : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string pattern = base + "/ravlin-load-fuzz-XXXXXX";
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
    try {
        ravlin::Storage storage(path.c_str(), 0);
        std::string dump = ravlin::fuzzing::DumpStorage(storage);
        (void)dump;
    } catch (const ravlin::FileException&) {
        // A damaged file is refused: that is the expected outcome.
    }
    return 0;
}
