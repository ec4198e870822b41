// libFuzzer target: arbitrary bytes opened as a storage, read-only, and read
// through completely. A damaged file may raise FileException; anything else
// (a crash, a sanitizer report, a hang, unbounded memory) is a fault.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "fuzz/input_file.h"
#include "fuzz/read_everything.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ravlin::fuzzing::WriteInput("load-fuzz", data, size);
    try {
        ravlin::Storage storage(path.c_str(), 0);
        std::string dump = ravlin::fuzzing::DumpStorage(storage);
        (void)dump;
    } catch (const ravlin::FileException&) {
        // A damaged file is refused: that is the expected outcome.
    }
    return 0;
}
