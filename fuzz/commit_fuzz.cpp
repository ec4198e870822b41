// libFuzzer target: arbitrary bytes opened as a storage read-write; when the
// engine accepts the file, one value is changed, the storage committed and
// the file reloaded (fuzz/commit_round_trip.h). Any fault of that round trip
// is reported by abort; a damaged file may be refused with FileException.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/commit_round_trip.h"
#include "fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ravlin::fuzzing::WriteInput("commit-fuzz", data, size);
    std::string fault = ravlin::fuzzing::CommitRoundTripFault(path);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
