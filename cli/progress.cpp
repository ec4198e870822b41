// The scan's progress line and SIGINT handling.
#include "cli/progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "cli/command_line.h"
#include "platform/posix/utf8.h"

namespace ravlin::cli {

namespace {

// The handler receives no object, so the flag sits at namespace scope, shared by all instances.
// volatile sig_atomic_t is a type a signal handler may write.
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

int TerminalWidth() {
    winsize size{};
    // Some terminals report zero columns; that counts as unknown and gives 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string HumanBytes(uint64_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1023 stays "1023 B" and 1536 becomes "1.5 KiB". The bound of 5 keeps unit inside the table,
    // so huge values stay in PiB.
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

// The last `width` characters of text (whole UTF-8 sequences), with "..." in front when cut.
std::string TailFit(const std::string& text, std::size_t width) {
    std::vector<std::size_t> starts;
    for (std::size_t pos = 0; pos < text.size(); pos += Utf8CharacterStep(text, pos))
        starts.push_back(pos);
    // With 12 characters and a width of 10, the cut starts at starts[5]: "..." plus the last 7.
    if (starts.size() <= width) return text;
    if (width <= 3) return std::string(width, '.');
    return "..." + text.substr(starts[starts.size() - (width - 3)]);
}

}  // namespace

ConsoleProgress::ConsoleProgress() : show_(ProgressAllowed()) {
    // Cleared before the handler is installed, so an interrupt of an earlier scan does not stop
    // this one.
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
}

ConsoleProgress::~ConsoleProgress() {
    Finish();
    ::sigaction(SIGINT, &previous_, nullptr);
}

bool ConsoleProgress::Report(const std::string& path, const ScanCounts& counts) {
    if (interrupted) return false;
    if (!show_) return true;
    const auto now = std::chrono::steady_clock::now();
    // The first report is drawn at once. The interrupt test comes earlier, so throttling never
    // delays a stop.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return true;
    last_ = now;
    drawn_ = true;
    const std::string figures = std::to_string(counts.directories) + " dirs, " +
                                std::to_string(counts.files) + " files, " +
                                HumanBytes(counts.bytes) + "  ";
    // One column stays free: a full line could wrap, and "\r" would then return to the wrong row.
    const int width = TerminalWidth() - 1;
    std::string line = figures;
    if (static_cast<int>(figures.size()) < width)
        line += TailFit(Shown(path), static_cast<std::size_t>(width) - figures.size());
    std::fprintf(stderr, "\r\x1b[K%s", line.c_str());
    std::fflush(stderr);
    return true;
}

void ConsoleProgress::Finish() {
    if (drawn_) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

bool ConsoleProgress::Interrupted() const {
    return interrupted != 0;
}

}  // namespace ravlin::cli
