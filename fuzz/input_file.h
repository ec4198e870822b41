// The one file a fuzz target writes each input to before the engine opens
// it by name: made once per process (on tmpfs when there is one, or in
// $TMPDIR), rewritten for every input, removed at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace ravlin::fuzzing {

// The path of this process's input file; `name` goes into its file name.
inline const std::string& InputPath(const char* name) {
    static const std::string path = [name] {
        const char* dir = ::getenv("TMPDIR");
        std::string base =
            dir && *dir ? dir : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string pattern = base + "/ravlin-" + name + "-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(path.c_str()); });
        return pattern;
    }();
    return path;
}

// Replaces the input file's contents with the given bytes and returns its path.
inline const std::string& WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string& path = InputPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

}  // namespace ravlin::fuzzing
