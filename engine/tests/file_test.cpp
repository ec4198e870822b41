/*
 * Checks FileStrategy and FileException against real files: opening, reading, writing, locking for
 * a commit, and turning errno values into causes. Each test that touches the disk works in its own
 * TempDir. Expected failures go through ExpectFileError, which hands back the caught exception so
 * that a test can look further at its errno, file name or text. The tests that set several
 * strategies against each other open one file repeatedly within this process, and skip themselves
 * where the file system has no record locks.
 */
#include "engine/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;
using Cause = FileException::Cause;

// Runs `action`, expecting a FileException of `cause`; returns it.
template <typename Action>
FileException ExpectFileError(Cause cause, Action action) {
    // Only FileException is caught here; an exception of another type leaves the helper and fails
    // the whole test.
    try {
        action();
    } catch (const FileException& error) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_EQ(error.cause(), cause) << error.what();
        return error;
    }
    ADD_FAILURE() << "no FileException";
    return FileException(Cause::generic, 0, "");
}

TEST(FileStrategyOpen, WritableCreatesAMissingFileEmptyAndReportsIt) {
    TempDir dir;
    FileStrategy strategy;
    // Open returns whether the file was there before, so creating it gives false although the call
    // succeeded.
    EXPECT_FALSE(strategy.Open(dir.File("new.rvc"), true));
    EXPECT_EQ(strategy.FileLength(), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir.File("new.rvc")));
}

TEST(FileStrategyOpen, ExistingFileKeepsItsContentsInEitherMode) {
    TempDir dir;
    WriteWholeFile(dir.File("old.rvc"), "keep me");
    for (bool writable : {true, false}) {
        FileStrategy strategy;
        EXPECT_TRUE(strategy.Open(dir.File("old.rvc"), writable));
        // Seven bytes without a terminator, which is why the string below is built with an
        // explicit length.
        char bytes[7];
        strategy.Seek(0);
        strategy.ReadExactly(bytes, 7);
        EXPECT_EQ(std::string(bytes, 7), "keep me");
    }
    // Both strategies have been destroyed by now, so this also covers anything that closing might
    // have changed.
    EXPECT_EQ(ReadWholeFile(dir.File("old.rvc")), "keep me");
}

TEST(FileStrategyOpen, MissingFileReadOnlyIsNotFoundAndNamesTheFile) {
    TempDir dir;
    FileStrategy strategy;
    auto error =
        ExpectFileError(Cause::notFound, [&] { strategy.Open(dir.File("gone.rvc"), false); });
    EXPECT_EQ(error.osError(), ENOENT);
    EXPECT_EQ(error.fileName(), dir.File("gone.rvc"));
    // Searched for rather than compared whole, since the text before it holds the temporary
    // directory, which differs between runs.
    EXPECT_NE(std::string(error.what()).find("gone.rvc: file not found"), std::string::npos)
        << error.what();
    // A read-only open must not leave an empty file behind as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.File("gone.rvc")));
}

TEST(FileStrategyOpen, FailureOtherThanMissingCreatesNothing) {
    TempDir dir;
    WriteWholeFile(dir.File("plain"), "x");
    std::filesystem::create_directory(dir.File("folder.rvc"));
    FileStrategy strategy;
    // A path through a plain file cannot exist: nothing is created.
    ExpectFileError(Cause::notFound, [&] { strategy.Open(dir.File("plain/child"), true); });
    // A directory is refused in both modes and left alone.
    for (bool writable : {true, false}) {
        ExpectFileError(Cause::accessDenied,
                        [&] { strategy.Open(dir.File("folder.rvc"), writable); });
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.rvc")));
    EXPECT_EQ(ReadWholeFile(dir.File("plain")), "x");
}

TEST(FileStrategyRead, ShortReadReturnsWhatThereIsAndReadExactlyRaisesEndOfFile) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "0123456789");
    FileStrategy strategy;
    strategy.Open(dir.File("f"), false);
    char bytes[8];
    // From position 5 of 10 only five of the eight bytes asked for remain, so Read returns 5 and
    // ReadExactly has to throw.
    strategy.Seek(5);
    EXPECT_EQ(strategy.Read(bytes, 8), 5u);
    EXPECT_EQ(std::string(bytes, 5), "56789");
    strategy.Seek(5);
    auto error = ExpectFileError(Cause::endOfFile, [&] { strategy.ReadExactly(bytes, 8); });
    // A short read isn't a failed system call, so there is no errno to report and -1 takes its
    // place.
    EXPECT_EQ(error.osError(), -1);
    // Seeking past the end is allowed; the read there returns 0 instead of throwing.
    strategy.Seek(20);
    EXPECT_EQ(strategy.Read(bytes, 8), 0u);
}

TEST(FileStrategyWrite, WritesAtThePositionAndFlushSetsTheLengthOnlyWhenAsked) {
    TempDir dir;
    FileStrategy strategy;
    strategy.Open(dir.File("f"), true);
    strategy.Seek(0);
    strategy.Write("abcdef", 6);
    strategy.Seek(2);
    strategy.Write("XY", 2);
    // A length of 0 means "leave the length alone", not "empty the file": all six bytes stay.
    // PowerCutStrategy relies on this.
    strategy.Flush(0);
    EXPECT_EQ(ReadWholeFile(dir.File("f")), "abXYef");
    strategy.Flush(4);
    EXPECT_EQ(ReadWholeFile(dir.File("f")), "abXY");
    // Growing from 4 to 6 fills the new part with zero bytes. The expected string needs its
    // explicit length, or it would end at the first of them.
    strategy.Flush(6);
    EXPECT_EQ(ReadWholeFile(dir.File("f")), std::string("abXY\0\0", 6));
    EXPECT_NE(strategy.gapList, nullptr);
}

TEST(FileStrategyWrite, NothingIsWrittenPast4GiB) {
    TempDir dir;
    FileStrategy strategy;
    strategy.Open(dir.File("f"), true);
    // Only 16 bytes are left below 4 GiB here, so a 32-byte write would cross the limit. It is
    // refused as a whole: the length stays 0.
    strategy.Seek(0xFFFFFFF0u);
    char bytes[32] = {};
    ExpectFileError(Cause::diskFull, [&] { strategy.Write(bytes, 32); });
    EXPECT_EQ(strategy.FileLength(), 0u);
}

TEST(FileStrategyLock, ACommitLockIsRefusedWhileAnotherStorageHasTheFileOpen) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "data");
    FileStrategy first;
    // Held by pointer so that it can be closed in the middle of the test.
    auto second = std::make_unique<FileStrategy>();
    first.Open(dir.File("f"), true);
    second->Open(dir.File("f"), true);
    if (!first.HasLocks()) GTEST_SKIP() << "file system without record locks";
    ExpectFileError(Cause::busy, [&] { first.LockForCommit(); });
    ExpectFileError(Cause::busy, [&] { second->LockForCommit(); });
    {
        // The refused upgrades kept their read locks: a third storage still
        // cannot commit after one of the two has closed.
        FileStrategy third;
        third.Open(dir.File("f"), true);
        second.reset();
        ExpectFileError(Cause::busy, [&] { third.LockForCommit(); });
    }
    // The third strategy ended with the block above and the second was reset in it, so nobody else
    // holds a read lock now.
    first.LockForCommit();
    first.UnlockAfterCommit();
    first.LockForCommit();  // again, after going back to the read lock
    first.UnlockAfterCommit();
}

TEST(FileStrategyLock, OpenDuringAnotherCommitWaitsAMomentThenReportsBusy) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "data");
    FileStrategy committing;
    committing.Open(dir.File("f"), true);
    if (!committing.HasLocks()) GTEST_SKIP() << "file system without record locks";
    committing.LockForCommit();
    FileStrategy reader;
    // The failed Open must leave the reader usable, since the same object is opened again once the
    // commit lock is gone.
    ExpectFileError(Cause::busy, [&] { reader.Open(dir.File("f"), false); });
    committing.UnlockAfterCommit();
    EXPECT_TRUE(reader.Open(dir.File("f"), false));
}

TEST(FileStrategyLock, ReadOnlyStorageCannotTakeTheCommitLock) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "data");
    FileStrategy strategy;
    strategy.Open(dir.File("f"), false);
    ExpectFileError(Cause::accessDenied, [&] { strategy.LockForCommit(); });
}

TEST(FileStrategyLock, AFileReplacedOrRemovedUnderneathIsChangedOnDisk) {
    TempDir dir;
    WriteWholeFile(dir.File("f"), "old");
    WriteWholeFile(dir.File("other"), "new");
    FileStrategy strategy;
    strategy.Open(dir.File("f"), true);
    // After the rename the path names a different file, while the strategy still holds the old one
    // open. Locking that one would protect a file nobody can reach by name.
    ASSERT_EQ(std::rename(dir.File("other").c_str(), dir.File("f").c_str()), 0);
    ExpectFileError(Cause::changedOnDisk, [&] { strategy.LockForCommit(); });
    // The second case: now the path names nothing at all, and the cause must still be
    // changedOnDisk rather than notFound.
    ASSERT_EQ(std::remove(dir.File("f").c_str()), 0);
    ExpectFileError(Cause::changedOnDisk, [&] { strategy.LockForCommit(); });
}

TEST(FileException, CausesFollowErrno) {
    struct Case {
        int osError;
        Cause cause;
    } cases[] = {
        {ENOENT, Cause::notFound}, {EACCES, Cause::accessDenied}, {EROFS, Cause::accessDenied},
        {ENOSPC, Cause::diskFull}, {EDQUOT, Cause::diskFull},     {EAGAIN, Cause::busy},
        {EIO, Cause::generic},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileException::CauseOfErrno(c.osError), c.cause) << c.osError;
    }
    // With no errno to describe, the text is made of the file name, the words for the cause and
    // the detail passed in.
    FileException damaged(Cause::damaged, -1, "DISK1.rvc", "the tree lies past the end");
    EXPECT_STREQ(damaged.what(), "DISK1.rvc: damaged file: the tree lies past the end");
}

}  // namespace
}  // namespace ravlin
