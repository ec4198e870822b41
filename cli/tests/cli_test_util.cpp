/*
 * Starts the program under test as a child process and, when asked, gathers what it prints.
 * RunRavlin makes a pipe for each output, hands the write ends to StartRavlin, reads until both
 * pipes have ended and then calls WaitForExit; waiting first could hang on a child blocked by a
 * full pipe. A caller of StartRavlin alone reaps the child itself with WaitForExit. A failed chdir
 * or exec in the child appears as exit status 99 or 98, not as a return value.
 */
#include "cli/tests/cli_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ravlin::test {

pid_t StartRavlin(const Launch& launch, int out, int err) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = launch.wrapper;
    words.push_back(RAVLIN_BINARY);
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    // These pointers lead into words, so words must not grow or change from here to the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(null, 0);
    ::dup2(out >= 0 ? out : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(99);
    for (const auto& [name, value] : launch.environment) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ::execv(argv[0], argv.data());
    ::_exit(98);
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult RunRavlin(const Launch& launch) {
    RunResult result;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    // The parent's copies of the write ends are closed right after the start: a pipe reports its
    // end when no writer is left, so the loop below would otherwise wait for good.
    const pid_t pid = StartRavlin(launch, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    pollfd open[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int left = 2;
    char buffer[65536];
    while (left > 0) {
        if (::poll(open, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (open[i].fd < 0 || open[i].revents == 0) continue;
            const ssize_t n = ::read(open[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(open[i].fd);
                // poll passes over negative descriptors, so the ended pipe can keep its slot and
                // the index still matches texts.
                open[i].fd = -1;
                --left;
            }
        }
    }
    for (const pollfd& p : open) {
        if (p.fd >= 0) ::close(p.fd);
    }
    result.status = WaitForExit(pid);
    return result;
}

}  // namespace ravlin::test
