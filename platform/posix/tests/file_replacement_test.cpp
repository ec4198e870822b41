// The safe replacement of a file: what a replacement leaves behind, where a
// write through a symbolic link may land, and the temporary files of
// processes that died.
#include "platform/posix/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/engine.h"
#include "platform/posix/tests/tree_util.h"

namespace ravlin {
namespace {

using ::testing::HasSubstr;
using treetest::TempTree;

// Two messages expected below spell this number out as "uid 65534", so a change here has to be
// made there too.
constexpr uid_t kNobody = 65534;

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// compare with text that is not empty. On a named pipe this blocks until a writer has come and
// closed its end.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes through the name in place, cutting the old content, so an existing file keeps its inode
// and mode. The unnamed stream closes at the end of the statement, so the text can be read back as
// soon as this returns.
void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// ASSERT_EQ returns from the function it stands in, which must therefore return void. A short
// write ends this helper and marks the test failed, but the caller carries on.
void WriteAll(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The names in directory, "." and ".." left out, in no particular order.
std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(directory.c_str());
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// One full replacement: open, write, commit. The returned path is where the text stood before the
// commit, which lets a test see which directory was chosen for it.
std::string Replace(const std::string& path, const std::string& text) {
    FileReplacement replacement(path);
    WriteAll(replacement.Descriptor(), text);
    replacement.Commit();
    return replacement.TemporaryPath();
}

// The message of the FileException a replacement of path raises.
std::string Refusal(const std::string& path) {
    // Only the constructor runs here, so a refusal has to come before any content is written. The
    // exception must carry the path as the caller gave it, even when links led somewhere else.
    try {
        FileReplacement replacement(path);
    } catch (const FileException& error) {
        EXPECT_EQ(error.fileName(), path);
        return error.what();
    }
    // None of the expected messages occurs in this text, so a HasSubstr check on the result fails
    // when the path was accepted.
    return "(not refused)";
}

TEST(FileReplacementTest, ReplacesAsAWholeWithTheOldModeAndLeavesNothingBeside) {
    TempTree tree;
    const std::string file = tree.Path("listing.txt");
    Put(file, "old");
    // A mode the usual umask of 022 would not give a new file (that gives 0644), so finding 0640
    // afterwards shows it was taken from the old file.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    {
        // The inner scope makes the destructor run before the directory is listed below.
        FileReplacement replacement(file);
        const std::string temporary = replacement.TemporaryPath();
        // Nine characters are the "/" and the eight of ".ravlin-".
        EXPECT_EQ(temporary.substr(0, tree.Root().size() + 9), tree.Root() + "/.ravlin-");
        // The name has 20 characters: 8 for ".ravlin-", 8 that vary and 4 for ".tmp". The 1 is the
        // "/" after the root.
        EXPECT_EQ(temporary.size(), tree.Root().size() + 1 + 20);
        EXPECT_TRUE(IsReplacementTemporaryName(temporary.substr(tree.Root().size() + 1)));
        WriteAll(replacement.Descriptor(), "new");
        EXPECT_EQ(Slurp(file), "old");  // untouched until the rename
        replacement.Commit();
    }
    EXPECT_EQ(Slurp(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"listing.txt"});

    // A new file gets the mode the umask gives.
    const mode_t mask = ::umask(027);
    // With the umask at 027 a new file gets 0666 & ~027 = 0640. The umask belongs to the whole
    // process, so it is put back right after this call.
    Replace(tree.Path("new.txt"), "x");
    ::umask(mask);
    ASSERT_EQ(::stat(tree.Path("new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileReplacementTest, AReplacementGivenUpLeavesTheOldFileAsItWas) {
    TempTree tree;
    Put(tree.Path("keep.txt"), "old");
    {
        // Commit is not called, so leaving the scope has to delete the temporary file and leave
        // the half-written text nowhere.
        FileReplacement replacement(tree.Path("keep.txt"));
        WriteAll(replacement.Descriptor(), "half of the new");
    }
    EXPECT_EQ(Slurp(tree.Path("keep.txt")), "old");
    EXPECT_EQ(Names(tree.Root()), std::vector<std::string>{"keep.txt"});
}

TEST(FileReplacementTest, ACommitThatMayNotReplaceTakesOnlyAFreeName) {
    TempTree tree;
    {
        FileReplacement replacement(tree.Path("new.txt"));
        WriteAll(replacement.Descriptor(), "mine");
        // With false, Commit may create the name but not take it over from an existing file. Here
        // the name is free, so it succeeds like a plain commit.
        replacement.Commit(false);
    }
    EXPECT_EQ(Slurp(tree.Path("new.txt")), "mine");
    {
        // Another process writes the name while this replacement is open.
        FileReplacement replacement(tree.Path("raced.txt"));
        WriteAll(replacement.Descriptor(), "late");
        // The name was still free when the constructor ran, so the clash can only be noticed in
        // Commit itself. A check for existence made at the start would miss it.
        Put(tree.Path("raced.txt"), "first");
        try {
            replacement.Commit(false);
            ADD_FAILURE() << "the other process's file was replaced";
        } catch (const FileException& error) {
            // The caller can tell a lost race from other failures by EEXIST.
            EXPECT_EQ(error.osError(), EEXIST);
            EXPECT_EQ(error.fileName(), tree.Path("raced.txt"));
        }
    }
    EXPECT_EQ(Slurp(tree.Path("raced.txt")), "first");
    // The listing has no fixed order, so it is sorted before the comparison. Finding just these
    // two names also shows that the failed commit left no temporary file.
    std::vector<std::string> names = Names(tree.Root());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.txt", "raced.txt"}));
}

TEST(FileReplacementTest, NamesUpToTheSystemsLimitFitBesideTheirTemporaryFile) {
    TempTree tree;
    // The temporary name is 20 bytes whatever the target is called. If it were the target's name
    // plus four bytes, 251 would still fit in the limit of 255, but 255 would become 259 and fail.
    for (const std::size_t length : {240, 250, 251, 255}) {
        const std::string file = tree.Path(std::string(length, 'n'));
        Put(file, "old");
        Replace(file, "new");
        EXPECT_EQ(Slurp(file), "new") << length;
    }
    // One byte more is refused before anything is written.
    EXPECT_THAT(Refusal(tree.Path(std::string(256, 'n'))),
                HasSubstr("the name is longer than the file system takes"));
}

TEST(FileReplacementTest, ALinkOfOursStaysALinkAndTheFileItLeadsToIsReplaced) {
    TempTree tree;
    tree.Dir("out");
    Put(tree.Path("out/old.txt"), "old");
    // The target is relative to the directory of the link, so the chain runs chain.txt, link.txt,
    // out/old.txt and changes directory at its last step.
    tree.Link("link.txt", "out/old.txt");
    tree.Link("chain.txt", "link.txt");
    const std::string temporary = Replace(tree.Path("chain.txt"), "new");
    // The temporary file was made beside the target, not beside the link.
    EXPECT_EQ(temporary.substr(0, tree.Path("out/.ravlin-").size()), tree.Path("out/.ravlin-"));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat(tree.Path("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(tree.Path("out/old.txt")), "new");
}

TEST(FileReplacementTest, WhatIsNotAFileToReplaceIsRefusedNamingThePathAsGiven) {
    TempTree tree;
    tree.Link("dangling", "nowhere");
    tree.Link("loop1", "loop2");
    tree.Link("loop2", "loop1");
    tree.Dir("folder");
    tree.Link("to-folder", "folder");
    const std::string socketPath = tree.Path("socket");
    // Binding the socket creates its entry in the tree. Closing the descriptor later does not
    // remove that entry; it goes with the tree.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Making a device node takes a privilege most test runs lack. The result is remembered and the
    // "block" case is skipped without it, while the other cases still run.
    const bool haveBlock = ::mknod(tree.Path("block").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;

    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"dangling", "it is a symbolic link to " /* the tree */},
        {"loop1", "its symbolic links loop"},
        {"folder", "it is a directory"},
        {"to-folder", "it is a directory"},
        {"socket", "it is a socket"},
        {"block", "it is a block device"},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) == "block" && !haveBlock) continue;
        EXPECT_THAT(Refusal(tree.Path(c.name)), HasSubstr(c.message)) << c.name;
    }
    // The table checks only the start of this message, because its middle holds the path of the
    // temporary tree. This line checks its end.
    EXPECT_THAT(Refusal(tree.Path("dangling")), HasSubstr("nowhere, which does not exist"));
    ::close(sock);
    // Nothing was created anywhere.
    EXPECT_EQ(Names(tree.Path("folder")), std::vector<std::string>{});
}

TEST(FileReplacementTest, ALinkOrATargetOfAnotherUserIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    TempTree tree;
    Put(tree.Path("victim"), "precious");
    Put(tree.Path("theirs"), "theirs");
    // Given away after it was written, so the file holds known text but belongs to another user.
    ASSERT_EQ(::chown(tree.Path("theirs").c_str(), kNobody, kNobody), 0);
    tree.Link("their-link", "victim");
    // lchown changes the owner of the link itself. chown would follow it and give away "victim",
    // and the case would no longer be about a foreign link.
    ASSERT_EQ(::lchown(tree.Path("their-link").c_str(), kNobody, kNobody), 0);
    // This link is our own, but its next step is the foreign one. Every link on the way has to be
    // checked, and the message must name the one that failed, not the one given.
    tree.Link("to-their-link", "their-link");
    tree.Link("to-their-file", "theirs");

    EXPECT_THAT(Refusal(tree.Path("their-link")),
                HasSubstr("it is a symbolic link owned by another user (uid 65534)"));
    EXPECT_THAT(Refusal(tree.Path("to-their-link")),
                HasSubstr("leads through the symbolic link " + tree.Path("their-link")));
    EXPECT_THAT(Refusal(tree.Path("to-their-file")),
                HasSubstr("which is owned by another user (uid 65534)"));
    bool created = false;
    // Opening for update goes by the same ownership rule as a replacement, so it must throw before
    // it touches the victim.
    EXPECT_THROW(OpenForUpdate(tree.Path("their-link"), &created), FileException);
    EXPECT_EQ(Slurp(tree.Path("victim")), "precious");
    EXPECT_EQ(Slurp(tree.Path("theirs")), "theirs");

    // Their own file, reached without a link, is theirs to lose: it is
    // replaced as any file of a directory we may write.
    Replace(tree.Path("theirs"), "new");
    EXPECT_EQ(Slurp(tree.Path("theirs")), "new");
}

TEST(FileReplacementTest, ANamedPipeOrACharacterDeviceIsWrittenInPlace) {
    TempTree tree;
    const std::string fifo = tree.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The reader has to be another process, since a pipe opened for writing normally needs a
    // reader at the other end. It leaves through _exit, so it does not run the TempTree destructor
    // and delete the parent's tree. Its alarm ends it after ten seconds if nothing is written, and
    // WIFEXITED is then false.
    const pid_t reader = ::fork();
    if (reader == 0) {
        ::alarm(10);
        ::_exit(Slurp(fifo) == "listing" ? 0 : 1);
    }
    {
        // The scope must end before waitpid: the reader sees the end of its input only once the
        // writing descriptor is closed.
        FileReplacement replacement(fifo);
        EXPECT_TRUE(replacement.WritesInPlace());
        WriteAll(replacement.Descriptor(), "listing");
        replacement.Commit();
    }
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    // A rename over the pipe would have left a regular file under this name.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    tree.Link("null", "/dev/null");
    FileReplacement device(tree.Path("null"));
    EXPECT_TRUE(device.WritesInPlace());
    device.Commit();
    // Looks at the device itself, not at the link in the tree: run as root, a commit by rename
    // could have put a regular file in place of /dev/null.
    ASSERT_EQ(::lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A child that starts a replacement in directory, writes part of it and
// then either dies at once by SIGKILL (kill) or waits, holding it, until it
// is killed. Returns its process id once the temporary file exists.
pid_t ChildWriting(const std::string& directory, bool dieAtOnce) {
    // The pipe tells the parent when the child is ready. Without it the parent could count files
    // before the temporary one exists.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        FileReplacement replacement(directory + "/catalog.rvc");
        (void)!::write(replacement.Descriptor(), "JL\x1a\x80", 4);
        (void)!::write(ready[1], "x", 1);
        // SIGKILL cannot be caught, so no destructor runs and the temporary file stays behind, as
        // after a real crash.
        if (dieAtOnce) ::raise(SIGKILL);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte;
    // Blocks until the child has written its byte, which it does after opening the replacement.
    // The parent's own writing end is closed by now, so a child that died early gives 0 here, not
    // an endless wait.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    return child;
}

std::size_t TemporaryCount(const std::string& directory) {
    std::size_t count = 0;
    // The bool counts as 0 or 1.
    for (const std::string& name : Names(directory)) count += IsReplacementTemporaryName(name);
    return count;
}

TEST(FileReplacementTest, TemporaryFilesOfKilledProcessesGoAndThoseStillHeldStay) {
    TempTree tree;
    const pid_t holder = ChildWriting(tree.Root(), false);
    // This child is waited for before the count, so it is certainly gone and whatever it held open
    // is closed.
    const pid_t killed = ChildWriting(tree.Root(), true);
    ::waitpid(killed, nullptr, 0);
    // A leftover of an earlier run, which nobody holds.
    Put(tree.Path(".ravlin-Left0ver.tmp"), "JL");
    // Names that only look alike are somebody else's.
    Put(tree.Path(".ravlin-short.tmp"), "x");
    // The whole name must fit the pattern: one lookalike is too short in the middle, this one has
    // a further ending.
    Put(tree.Path(".ravlin-ABCDEFGH.tmp.keep"), "x");
    const std::size_t before = TemporaryCount(tree.Root());
    // Starting a replacement also clears the leftovers in its directory, which is why the count
    // falls although RemoveAbandonedTemporaries has not been called yet.
    Replace(tree.Path("listing.txt"), "new");
    const std::size_t after = TemporaryCount(tree.Root());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The holder's, the killed child's and the leftover put there by hand. Both counts were taken
    // while the holder was alive.
    EXPECT_EQ(before, 3u);
    EXPECT_EQ(after, 1u);  // the live one
    // The holder is dead by now, so its file counts as abandoned too and none may remain.
    RemoveAbandonedTemporaries(tree.Root());
    EXPECT_EQ(TemporaryCount(tree.Root()), 0u);
    EXPECT_EQ(Slurp(tree.Path(".ravlin-short.tmp")), "x");
    EXPECT_EQ(Slurp(tree.Path(".ravlin-ABCDEFGH.tmp.keep")), "x");
}

TEST(FileReplacementTest, OpenForUpdateCreatesOnlyWhatIsMissingAndFollowsOurLinks) {
    TempTree tree;
    bool created = false;
    int fd = OpenForUpdate(tree.Path("index"), &created);
    EXPECT_TRUE(created);
    WriteAll(fd, "JL");
    ::close(fd);
    tree.Link("link", "index");
    fd = OpenForUpdate(tree.Path("link"), &created);
    EXPECT_FALSE(created);
    char mark[2];
    // Reading "JL" back through the link shows that the existing file was opened, that it can be
    // read through this descriptor and that it was not truncated.
    EXPECT_EQ(::pread(fd, mark, 2, 0), 2);
    ::close(fd);
    EXPECT_EQ(std::string(mark, 2), "JL");
    ASSERT_EQ(::mkfifo(tree.Path("pipe").c_str(), 0644), 0);
    // A replacement writes into a pipe in place, but an update needs a regular file and refuses
    // it.
    EXPECT_THROW(OpenForUpdate(tree.Path("pipe"), &created), FileException);
    tree.Link("dangling", "nowhere");
    EXPECT_THROW(OpenForUpdate(tree.Path("dangling"), &created), FileException);
    // Opening with O_CREAT follows a dangling link and creates its target, so the missing target
    // has to be checked for as well as the exception.
    EXPECT_EQ(::access(tree.Path("nowhere").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace ravlin
