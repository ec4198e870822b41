// make_tree: builds a directory tree that looks like a real disk, for the
// scan benchmarks.
//
//   make_tree [--files N] [--dirs N] [--seed S] [--threads T] ROOT
//
// The defaults (1,000,000 files in 60,000 directories) give a tree of the
// size of a well-used home disk. Every file is sparse (ftruncate), so the
// tree costs inodes, not blocks: sizes go from 0 to several GB, last-write
// dates from 1995 to the end of 2026 (utimensat). The tree is a function of
// the seed and the counts only: the same arguments give the same names,
// sizes and dates on every run, whatever the thread count. Names mix camera
// files, documents, source files, dot files and some non-ASCII names; the
// substring "photo" is common, "invoice" medium and "quokka" rare, so that
// searches of each kind have something to find.
//
// ROOT must not exist or be an empty directory; the program never writes
// outside it. Exit status 0 on success, 2 on bad arguments, 1 on any
// failure of the file system (named on standard error).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// A small generator of our own, so that the tree does not depend on how a
// standard library implements its distributions.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Uniform in [0, n).
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
    bool Chance(double p) { return Unit() < p; }
    double Normal() {
        double u1 = Unit();
        double u2 = Unit();
        if (u1 < 1e-300) u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

  private:
    uint64_t state_;
};

uint64_t Mix(uint64_t a, uint64_t b) {
    Random r(a * 0x9E3779B97F4A7C15ULL ^ b);
    return r.Next();
}

const char* const kDirWords[] = {
    "src",      "lib",         "include",      "docs",     "Documents", "Pictures",  "Music",
    "Videos",   "Downloads",   "projects",     "backup",   "old",       "archive",   "tmp",
    "build",    "test",        "data",         "config",   "assets",    "images",    "Photos",
    "photos",   "Vacation",    "Family",       "work",     "personal",  "2019",      "2020",
    "2021",     "2022",        "node_modules", "vendor",   "packages",  "share",     "bin",
    "etc",      "Camera Roll", "My Music",     "Invoices", "taxes",     "letters",   "scans",
    "Fotos",    "Müller",      "Документы",    "写真",     "Café",      "Übersicht", "drafts",
    "releases", "modules",     "plugins",      "themes",   "fonts",     "cache",     ".git",
    ".config",  "objects",     "refs",         "res",
};

const char* const kWords[] = {
    "report",  "notes",   "draft",    "summary",   "budget",  "letter", "backup",
    "setup",   "index",   "main",     "util",      "test",    "config", "data",
    "image",   "song",    "track",    "video",     "holiday", "family", "meeting",
    "minutes", "plan",    "schedule", "résumé",    "Müller",  "naïve",  "Ångström",
    "東京",    "café",    "straße",   "фото",      "recipe",  "manual", "chapter",
    "thesis",  "invoice", "contract", "statement", "scan",    "list",   "todo",
};

const char* const kDocExts[] = {".txt", ".pdf", ".doc", ".docx", ".odt", ".md", ".xls", ".csv"};
const char* const kCodeExts[] = {".c", ".h", ".cpp", ".py", ".js", ".rs", ".go", ".o", ".json"};
const char* const kMediaExts[] = {".mp3", ".flac", ".ogg", ".wav"};
const char* const kVideoExts[] = {".mp4", ".mkv", ".avi", ".mov"};
const char* const kArchiveExts[] = {".zip", ".tar.gz", ".iso", ".7z", ".img"};

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr uint64_t kGiB = 1024 * kMiB;
constexpr uint64_t kMaxSize = 12 * kGiB;

// 1995-01-01 and 2026-12-01, UTC: fixed, so that the tree does not change
// with the day it is made.
constexpr int64_t kFirstDate = 788918400;
constexpr int64_t kLastDate = 1796083200;

uint64_t LogNormalSize(Random& r, double median, double spread) {
    double v = median * std::exp(spread * r.Normal());
    if (v < 0) v = 0;
    if (v > static_cast<double>(kMaxSize)) v = static_cast<double>(kMaxSize);
    return static_cast<uint64_t>(v);
}

struct FilePlan {
    std::string name;
    uint64_t size;
    int64_t date;
};

// One file of a directory: a name that fits its kind, and a size of that
// kind. Unique names are the caller's business.
FilePlan MakeFile(Random& r, uint64_t ordinal) {
    FilePlan f;
    char buf[64];
    double kind = r.Unit();
    if (kind < 0.22) {  // camera pictures
        std::snprintf(buf, sizeof buf, r.Chance(0.5) ? "IMG_%04llu" : "DSC%05llu",
                      static_cast<unsigned long long>(ordinal % 100000));
        f.name = buf;
        f.name += r.Chance(0.6) ? ".JPG" : ".jpg";
        f.size = LogNormalSize(r, 2.5 * kMiB, 0.6);
    } else if (kind < 0.27) {  // named pictures: the common search word
        const char* stems[] = {"photo", "Photo", "PHOTO", "family_photo", "Photo Album"};
        std::snprintf(buf, sizeof buf, "%s %llu", r.Pick(stems),
                      static_cast<unsigned long long>(ordinal));
        f.name = buf;
        f.name += r.Chance(0.5) ? ".jpg" : ".png";
        f.size = LogNormalSize(r, 1.5 * kMiB, 0.9);
    } else if (kind < 0.55) {  // source and build files
        const char* stems[] = {"module", "main", "util", "parser", "test_", "widget", "io"};
        std::snprintf(buf, sizeof buf, "%s%llu", r.Pick(stems),
                      static_cast<unsigned long long>(ordinal % 5000));
        f.name = buf;
        f.name += r.Pick(kCodeExts);
        f.size = LogNormalSize(r, 6 * kKiB, 1.3);
    } else if (kind < 0.80) {  // documents
        f.name = r.Pick(kWords);
        if (r.Chance(0.5)) {
            f.name += r.Chance(0.5) ? " " : "_";
            f.name += r.Pick(kWords);
        }
        std::snprintf(buf, sizeof buf, " %llu", static_cast<unsigned long long>(ordinal % 1000));
        if (r.Chance(0.7)) f.name += buf;
        f.name += r.Pick(kDocExts);
        f.size = LogNormalSize(r, 40 * kKiB, 1.6);
    } else if (kind < 0.90) {  // music
        std::snprintf(buf, sizeof buf, "%02llu - track %s",
                      static_cast<unsigned long long>(1 + ordinal % 20), r.Pick(kWords));
        f.name = buf;
        f.name += r.Pick(kMediaExts);
        f.size = LogNormalSize(r, 6 * kMiB, 0.5);
    } else if (kind < 0.93) {  // videos: the large files
        std::snprintf(buf, sizeof buf, "%s %llu", r.Pick(kWords),
                      static_cast<unsigned long long>(1990 + ordinal % 37));
        f.name = buf;
        f.name += r.Pick(kVideoExts);
        f.size = LogNormalSize(r, 900 * kMiB, 1.0);
    } else if (kind < 0.95) {  // archives and disk images
        std::snprintf(buf, sizeof buf, "backup-%llu", static_cast<unsigned long long>(ordinal));
        f.name = buf;
        f.name += r.Pick(kArchiveExts);
        f.size = LogNormalSize(r, 200 * kMiB, 2.0);
    } else if (kind < 0.98) {  // dot files
        const char* stems[] = {".DS_Store", ".gitignore", ".hidden", ".profile", ".lock"};
        f.name = r.Pick(stems);
        f.size = LogNormalSize(r, 300, 1.0);
    } else {  // no extension, all capitals: as copied from old media
        const char* stems[] = {"README", "LICENSE", "MAKEFILE", "AUTOEXEC.BAT", "CONFIG.SYS"};
        f.name = r.Pick(stems);
        f.size = LogNormalSize(r, 2 * kKiB, 1.0);
    }
    if (r.Chance(1.0 / 40000)) f.name.insert(0, "quokka ");
    if (r.Chance(0.03)) f.size = 0;
    // Dates lean towards recent years, as on a disk in use.
    double t = std::pow(r.Unit(), 0.7);
    f.date = kFirstDate + static_cast<int64_t>(t * static_cast<double>(kLastDate - kFirstDate));
    return f;
}

struct Options {
    uint64_t files = 1000000;
    uint64_t dirs = 60000;
    uint64_t seed = 1;
    unsigned threads = 8;
    std::string root;
};

struct DirPlan {
    uint32_t parent;
    uint32_t depth;
    std::string path;
    uint64_t firstFile;  // index of its first file in the whole tree
    uint64_t fileCount;
    int64_t date;
};

[[noreturn]] void Fail(const std::string& what, int error) {
    std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(), std::strerror(error));
    std::exit(1);
}

std::vector<DirPlan> PlanTree(const Options& options) {
    Random r(Mix(options.seed, 0x7265657274ULL));
    std::vector<DirPlan> dirs;
    dirs.reserve(options.dirs);
    dirs.push_back({0, 0, options.root, 0, 0, kLastDate});
    std::vector<std::unordered_set<std::string>> childNames(options.dirs);
    while (dirs.size() < options.dirs) {
        // Attach to a random directory, often climbing towards the root, so
        // that the depth stays like a real disk's (most directories between
        // 3 and 10 levels down) while some branches run deep.
        uint32_t parent = static_cast<uint32_t>(r.Below(dirs.size()));
        while (dirs[parent].depth > 1 && r.Chance(0.30)) parent = dirs[parent].parent;
        if (dirs[parent].depth >= 20) continue;
        std::string name = r.Pick(kDirWords);
        if (r.Chance(0.4)) {
            char buf[32];
            std::snprintf(buf, sizeof buf, r.Chance(0.5) ? " %llu" : "-%llu",
                          static_cast<unsigned long long>(r.Below(3000)));
            name += buf;
        }
        if (!childNames[parent].insert(name).second) continue;
        dirs.push_back({parent, dirs[parent].depth + 1, dirs[parent].path + "/" + name, 0, 0,
                        kFirstDate + static_cast<int64_t>(r.Below(kLastDate - kFirstDate))});
    }
    // Files per directory follow a heavy tail: many directories hold a few
    // files, some hold thousands, about a fifth hold none.
    std::vector<double> weight(dirs.size());
    double total = 0;
    for (auto& w : weight) {
        w = r.Chance(0.2) ? 0.0 : std::pow(1.0 - r.Unit(), -1.0 / 1.1);
        w = std::min(w, 3000.0);
        total += w;
    }
    uint64_t assigned = 0;
    for (size_t i = 0; i < dirs.size(); ++i) {
        dirs[i].fileCount =
            static_cast<uint64_t>(static_cast<double>(options.files) * weight[i] / total);
        assigned += dirs[i].fileCount;
    }
    while (assigned < options.files) {
        size_t i = r.Below(dirs.size());
        if (weight[i] == 0 && dirs.size() > 1) continue;
        ++dirs[i].fileCount;
        ++assigned;
    }
    uint64_t first = 0;
    for (auto& d : dirs) {
        d.firstFile = first;
        first += d.fileCount;
    }
    return dirs;
}

void MakeFiles(const Options& options, const DirPlan& dir, uint64_t index) {
    int dirFd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) Fail(dir.path, errno);
    Random r(Mix(options.seed, index + 1));
    std::unordered_set<std::string> names;
    names.reserve(dir.fileCount * 2);
    for (uint64_t k = 0; k < dir.fileCount; ++k) {
        FilePlan f = MakeFile(r, k);
        std::string name = f.name;
        for (unsigned n = 2; !names.insert(name).second; ++n) {
            // The suffix goes before the extension, as a person would do it.
            size_t dot = f.name.find('.', 1);
            if (dot == std::string::npos) dot = f.name.size();
            name = f.name.substr(0, dot) + " (" + std::to_string(n) + ")" + f.name.substr(dot);
        }
        int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) Fail(dir.path + "/" + name, errno);
        if (f.size != 0 && ftruncate(fd, static_cast<off_t>(f.size)) != 0)
            Fail(dir.path + "/" + name, errno);
        struct timespec times[2] = {{f.date, 0}, {f.date, 0}};
        if (futimens(fd, times) != 0) Fail(dir.path + "/" + name, errno);
        close(fd);
    }
    close(dirFd);
}

bool ParseCount(const char* text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    out = v;
    return true;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: make_tree [--files N] [--dirs N] [--seed S] [--threads T] ROOT\n"
                 "  builds a tree of sparse files under ROOT (which must not exist or be empty)\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        uint64_t value = 0;
        auto take = [&](uint64_t& target) {
            if (i + 1 >= argc || !ParseCount(argv[i + 1], value)) Usage();
            target = value;
            ++i;
        };
        if (arg == "--files") {
            take(options.files);
        } else if (arg == "--dirs") {
            take(options.dirs);
        } else if (arg == "--seed") {
            take(options.seed);
        } else if (arg == "--threads") {
            uint64_t t = 0;
            take(t);
            options.threads = static_cast<unsigned>(std::clamp<uint64_t>(t, 1, 64));
        } else if (arg == "--help" || arg == "-h") {
            Usage();
        } else if (!arg.empty() && arg[0] == '-') {
            Usage();
        } else if (options.root.empty()) {
            options.root = arg;
        } else {
            Usage();
        }
    }
    if (options.root.empty() || options.dirs == 0) Usage();
    while (options.root.size() > 1 && options.root.back() == '/') options.root.pop_back();

    auto start = std::chrono::steady_clock::now();
    if (mkdir(options.root.c_str(), 0755) != 0) {
        if (errno != EEXIST) Fail(options.root, errno);
        if (rmdir(options.root.c_str()) != 0) {
            std::fprintf(stderr, "make_tree: %s exists and is not an empty directory\n",
                         options.root.c_str());
            return 1;
        }
        if (mkdir(options.root.c_str(), 0755) != 0) Fail(options.root, errno);
    }
    std::vector<DirPlan> dirs = PlanTree(options);
    for (size_t i = 1; i < dirs.size(); ++i)
        if (mkdir(dirs[i].path.c_str(), 0755) != 0) Fail(dirs[i].path, errno);

    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < options.threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < dirs.size();) MakeFiles(options, dirs[i], i);
        });
    }
    for (auto& w : workers) w.join();
    // Directory dates last: creating the files moved them all to today.
    for (size_t i = 0; i < dirs.size(); ++i) {
        struct timespec times[2] = {{dirs[i].date, 0}, {dirs[i].date, 0}};
        if (utimensat(AT_FDCWD, dirs[i].path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            Fail(dirs[i].path, errno);
    }

    uint32_t maxDepth = 0;
    double depthSum = 0;
    uint64_t maxFiles = 0;
    std::vector<uint32_t> fanOut(dirs.size());
    for (size_t i = 1; i < dirs.size(); ++i) {
        maxDepth = std::max(maxDepth, dirs[i].depth);
        depthSum += dirs[i].depth;
        ++fanOut[dirs[i].parent];
    }
    for (auto& d : dirs) maxFiles = std::max(maxFiles, d.fileCount);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %llu files in %zu directories; depth mean %.1f, max %u; most files in one "
        "directory %llu, most subdirectories %u; %.1f s\n",
        options.root.c_str(), static_cast<unsigned long long>(options.files), dirs.size(),
        dirs.size() > 1 ? depthSum / static_cast<double>(dirs.size() - 1) : 0.0, maxDepth,
        static_cast<unsigned long long>(maxFiles), *std::max_element(fanOut.begin(), fanOut.end()),
        seconds);
    return 0;
}
