// Running the real ravlin binary from the command line's tests: started in
// a directory of the test's choosing with standard input on /dev/null, its
// environment changed for the run, its output captured or sent elsewhere,
// and its exit status read back.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravlin::test {

// Variables set (or, with no value, unset) for one run, in this order.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Launch {
    std::vector<std::string> args;  // after the program's name
    std::string cwd;                // where it starts; empty: where the test stands
    Environment environment;
    // A command that runs ravlin (setpriv and its options, say); the
    // binary and args follow it. Empty: ravlin itself.
    std::vector<std::string> wrapper;
};

struct RunResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Starts ravlin without waiting for it; its standard output and error go
// to the descriptors given (-1: /dev/null), which the caller keeps. Returns
// the child's process id, or -1 when it could not be made.
pid_t StartRavlin(const Launch& launch, int out = -1, int err = -1);

// Waits for a child to end; returns its exit status, or 128 + the signal
// that ended it.
int WaitForExit(pid_t pid);

// Runs ravlin to its end with both outputs captured (read side by side,
// so that a long standard error never stalls it).
RunResult RunRavlin(const Launch& launch);

}  // namespace ravlin::test
