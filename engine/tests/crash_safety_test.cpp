// A commit that fails or is cut short at any write leaves the file holding
// exactly the old or exactly the new contents; so does a crash that loses
// any of the writes not yet synced (the crash recorder replays every such
// loss, so a missing sync fails here); a storage whose commit failed can
// commit again; and a storage never commits over a file that another
// process has open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/file.h"
#include "engine/tests/crash_recorder.h"
#include "engine/tests/fault_strategy.h"
#include "fuzz/read_everything.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;
using test::FailingStrategy;
using test::PowerCutStrategy;
using test::TempDir;

const StringProperty kName("name");
const IntProperty kParent("parent");
const IntProperty kSize("size");
const IntProperty kDate("date");
const ViewProperty kFiles("files");
const BytesProperty kBlock("b");

using Change = std::function<void(Storage&)>;

std::string Dump(const std::string& path) {
    Storage storage(path.c_str(), 0);
    return fuzzing::DumpStorage(storage);
}

// A small catalog and index in one file: nested views, strings, integers of
// several widths and a bytes value.
void BuildOld(Storage& storage) {
    View dirs = storage.GetAs("dirs[name:S,parent:I,files[name:S,size:I,date:I]]");
    for (int d = 0; d < 6; ++d) {
        int32_t row = dirs.Add(kName[("dir" + std::to_string(d)).c_str()] + kParent[d / 2]);
        View files = kFiles(dirs[row]).GetView();
        for (int f = 0; f < d; ++f) {
            files.Add(kName[("file" + std::to_string(f) + ".txt").c_str()] + kSize[f * 1000] +
                      kDate[8807 + f]);
        }
    }
    View prefs = storage.GetAs("prefs[b:B,i:I,s:S]");
    uint8_t block[22] = {22, 0, 0, 0, 1};
    prefs.Add(kBlock[ValueBuffer(block, sizeof block)]);
}

// Changes values only: the structure stays as it is.
void ChangeValues(Storage& storage) {
    View dirs = storage.ViewRef("dirs").GetView();
    kName(dirs[1]).SetString("renamed directory with a longer name");
    kParent(dirs[5]).SetInt(70000);
    View files = kFiles(dirs[4]).GetView();
    kSize(files[2]).SetInt(-5);
    View prefs = storage.ViewRef("prefs").GetView();
    uint8_t block[30] = {30, 0, 7};
    kBlock(prefs[0]).SetBytes(ValueBuffer(block, sizeof block));
}

// Changes the structure: a property goes, another comes, a view is added.
void ChangeStructure(Storage& storage) {
    View dirs = storage.GetAs("dirs[name:S,files[name:S,size:I,date:I],note:S]");
    StringProperty note("note");
    note(dirs[2]).SetString("restructured");
    View extra = storage.GetAs("extra[x:I]");
    IntProperty x("x");
    for (int i = 0; i < 50; ++i) extra.Add(x[i * i]);
}

// A further change, for the commit that follows a failed one.
void ChangeAgain(Storage& storage) {
    View dirs = storage.ViewRef("dirs").GetView();
    kName(dirs[0]).SetString("after the failure");
    dirs.Add(kName["one more"]);
}

struct Scenario {
    const char* name;
    Change change;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

const Scenario kScenarios[] = {{"values", ChangeValues}, {"structure", ChangeStructure}};

class CrashSafety : public ::testing::TestWithParam<Scenario> {
  protected:
    void SetUp() override {
        oldFile = dir.File("old.rvc");
        {
            Storage storage(oldFile.c_str(), 1);
            BuildOld(storage);
            storage.Commit();
        }
        oldDump = Dump(oldFile);
        // The same change without faults gives the new contents, and tells
        // how many writes and flushes one commit has.
        std::string path = Fresh();
        auto counting = std::make_unique<FailingStrategy>(0);
        FailingStrategy* counter = counting.get();
        {
            Storage storage(std::move(counting), path.c_str(), 1);
            GetParam().change(storage);
            counter->Arm(0);
            storage.Commit();
            steps = counter->Steps();
        }
        newDump = Dump(path);
        ASSERT_NE(oldDump, newDump);
        ASSERT_GT(steps, 3);  // data, flush, header, flush at the least
    }

    // The contents after the change and ChangeAgain in one successful
    // commit: what a commit that follows a failed one must give.
    std::string BothChangesCommitted() {
        const std::string path = Fresh();
        {
            Storage storage(path.c_str(), 1);
            GetParam().change(storage);
            ChangeAgain(storage);
            storage.Commit();
        }
        return Dump(path);
    }

    // A copy of the old file to damage.
    std::string Fresh() {
        std::string path = dir.File("work.rvc");
        fs::copy_file(oldFile, path, fs::copy_options::overwrite_existing);
        return path;
    }

    TempDir dir;
    std::string oldFile;
    std::string oldDump;
    std::string newDump;
    int steps = 0;
};

TEST_P(CrashSafety, AFailureAtAnyStepLeavesTheOldOrTheNewContents) {
    bool sawOld = false, sawNew = false;
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("failing at step " + std::to_string(k));
        std::string path = Fresh();
        {
            auto failing = std::make_unique<FailingStrategy>();
            FailingStrategy* strategy = failing.get();
            Storage storage(std::move(failing), path.c_str(), 1);
            GetParam().change(storage);
            strategy->Arm(k);
            EXPECT_THROW(storage.Commit(), FileException);
        }
        std::string dump = Dump(path);
        EXPECT_TRUE(dump == oldDump || dump == newDump) << dump;
        sawOld |= dump == oldDump;
        sawNew |= dump == newDump;
    }
    EXPECT_TRUE(sawOld);
}

TEST_P(CrashSafety, APowerCutAfterAnyWriteLeavesTheOldOrTheNewContents) {
    int writes = 0;
    for (int k = 0;; ++k) {
        SCOPED_TRACE("power cut after write " + std::to_string(k));
        std::string path = Fresh();
        bool cut;
        {
            auto cutting = std::make_unique<PowerCutStrategy>();
            PowerCutStrategy* strategy = cutting.get();
            Storage storage(std::move(cutting), path.c_str(), 1);
            GetParam().change(storage);
            strategy->Arm(k);
            storage.Commit();  // the program does not notice the cut
            cut = strategy->PowerIsOff();
            writes = strategy->Writes();
        }
        std::string dump = Dump(path);
        if (!cut) {
            EXPECT_EQ(dump, newDump);
            break;
        }
        EXPECT_TRUE(dump == oldDump || dump == newDump) << dump;
        // Whatever the cut left behind the last block is free space to the
        // next storage, which commits over it cleanly.
        {
            Storage storage(path.c_str(), 1);
            storage.Commit();
        }
        EXPECT_EQ(Dump(path), dump);
    }
    EXPECT_GT(writes, 1);
}

TEST_P(CrashSafety, AStorageWhoseCommitFailedCommitsAgainCorrectly) {
    // The expected result: both changes in one successful commit.
    const std::string expected = BothChangesCommitted();
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("failing at step " + std::to_string(k));
        std::string path = Fresh();
        {
            auto failing = std::make_unique<FailingStrategy>();
            FailingStrategy* strategy = failing.get();
            Storage storage(std::move(failing), path.c_str(), 1);
            GetParam().change(storage);
            strategy->Arm(k);
            EXPECT_THROW(storage.Commit(), FileException);
            strategy->Arm(0);
            ChangeAgain(storage);
            storage.Commit();
            EXPECT_EQ(fuzzing::DumpStorage(storage), expected);
        }
        EXPECT_EQ(Dump(path), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, CrashSafety, ::testing::ValuesIn(kScenarios),
                         [](const auto& param) { return std::string(param.param.name); });

// Runs `child` in a forked process and returns its exit status (the child's
// return value, or 99 when it died otherwise).
int InChildProcess(const std::function<int()>& child) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int result = 98;
        try {
            result = child();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// The child's report: 0 refused as busy, 1 committed, 2 another failure.
int CommitExpectingBusy(const std::string& path) {
    try {
        Storage storage(path.c_str(), 1);
        ChangeValues(storage);
        storage.Commit();
        return 1;
    } catch (const FileException& error) {
        return error.cause() == FileException::Cause::busy ? 0 : 2;
    }
}

TEST(CrashSafetyProcesses, ACommitIsRefusedAsBusyWhileAnotherProcessHasTheFileOpen) {
    TempDir dir;
    std::string path = dir.File("shared.rvc");
    {
        Storage storage(path.c_str(), 1);
        BuildOld(storage);
        storage.Commit();
    }
    std::string before = test::ReadWholeFile(path);
    {
        // This process has the file open; the other one cannot commit.
        Storage reader(path.c_str(), 0);
        EXPECT_EQ(InChildProcess([&] { return CommitExpectingBusy(path); }), 0);
        EXPECT_EQ(test::ReadWholeFile(path), before);
        EXPECT_EQ(fuzzing::DumpStorage(reader), Dump(path));
    }
    {
        // The other way round: the child holds the file open until told.
        int toChild[2], toParent[2];
        ASSERT_EQ(::pipe(toChild), 0);
        ASSERT_EQ(::pipe(toParent), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            char byte = 0;
            {
                Storage holder(path.c_str(), 1);
                (void)!::write(toParent[1], "r", 1);
                (void)!::read(toChild[0], &byte, 1);
            }
            ::_exit(0);
        }
        char ready = 0;
        ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
        {
            Storage storage(path.c_str(), 1);
            ChangeValues(storage);
            try {
                storage.Commit();
                ADD_FAILURE() << "committed while another process had the file open";
            } catch (const FileException& error) {
                EXPECT_EQ(error.cause(), FileException::Cause::busy) << error.what();
            }
            EXPECT_EQ(test::ReadWholeFile(path), before);
            (void)!::write(toChild[1], "g", 1);
            int status = 0;
            ::waitpid(pid, &status, 0);
            // Once the other process is gone, the same storage commits.
            storage.Commit();
        }
        for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    }
    EXPECT_NE(test::ReadWholeFile(path), before);
    EXPECT_NE(Dump(path).find("renamed directory"), std::string::npos);
}

}  // namespace
}  // namespace ravlin

namespace ravlin {
namespace {

TEST(CrashSafetyProcesses, ACommitOverAFileChangedByAnotherProgramWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const TempDir& dir)> tamper;
    } cases[] = {
        {"rewritten in place",
         [](const std::string& path, const TempDir&) {
             std::string bytes = test::ReadWholeFile(path);
             test::WriteWholeFile(path, bytes + "appended by someone else");
         }},
        {"replaced by rename",
         [](const std::string& path, const TempDir& dir) {
             std::string other = dir.File("other.rvc");
             fs::copy_file(path, other);
             fs::rename(other, path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.File("catalog.rvc");
        {
            Storage storage(path.c_str(), 1);
            BuildOld(storage);
            storage.Commit();
        }
        Storage storage(path.c_str(), 1);
        ChangeValues(storage);
        c.tamper(path, dir);
        std::string tampered = test::ReadWholeFile(path);
        try {
            storage.Commit();
            ADD_FAILURE() << "committed over a changed file";
        } catch (const FileException& error) {
            EXPECT_EQ(error.cause(), FileException::Cause::changedOnDisk) << error.what();
        }
        EXPECT_EQ(test::ReadWholeFile(path), tampered);
    }
}

}  // namespace
}  // namespace ravlin

// ---------------------------------------------------------------------------
// Crashes that lose what was not synced.

namespace ravlin {
namespace {

// The contents of a storage file, or why it could not be read.
std::string DumpOrWhy(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "(no file)";
    try {
        return Dump(path);
    } catch (const std::exception& error) {
        return std::string("(unreadable: ") + error.what() + ")";
    }
}

// Replays every crash the recorder allows and checks what the file holds:
// the old or the new contents during the work, the new ones after it.
void ExpectOldOrNewAfterEveryCrash(const test::CrashRecorder& recorder, const std::string& file,
                                   const std::vector<std::string>& old,
                                   const std::string& expected) {
    TempDir scratch;
    int wrong = 0;
    bool sawOld = false, sawNew = false;
    const int states = recorder.Replay(scratch.Path(), [&](const std::string& dir, bool finished,
                                                           const std::string& what) {
        const std::string dump = DumpOrWhy(dir + "/" + file);
        const bool isOld = std::find(old.begin(), old.end(), dump) != old.end();
        const bool isNew = dump == expected;
        sawOld |= isOld;
        sawNew |= isNew;
        if (isNew || (isOld && !finished)) return;
        if (++wrong <= 3)
            ADD_FAILURE() << (finished ? "after the work ended, " : "") << what << ":\n" << dump;
    });
    EXPECT_EQ(wrong, 0) << "of " << states << " states";
    EXPECT_TRUE(sawNew);
    EXPECT_TRUE(sawOld || old.empty());
}

TEST_P(CrashSafety, ACrashLosingAnyUnsyncedWritesLeavesTheOldOrTheNewContents) {
    const std::string path = Fresh();
    Storage storage(path.c_str(), 1);
    GetParam().change(storage);
    test::CrashRecorder recorder(dir.Path());
    storage.Commit();
    recorder.Stop();
    // Columns and tree, header, and the final truncation; a sync after the
    // data and one after the header.
    EXPECT_GE(recorder.Writes(), 3);
    ExpectOldOrNewAfterEveryCrash(recorder, "work.rvc", {oldDump}, newDump);
}

TEST_P(CrashSafety, ACrashLosingUnsyncedWritesOfTheCommitAfterAFailedOneLeavesTheOldOrTheNew) {
    const std::string expected = BothChangesCommitted();
    for (int k = 1; k <= steps; ++k) {
        SCOPED_TRACE("the first commit failing at step " + std::to_string(k));
        const std::string path = Fresh();
        auto failing = std::make_unique<FailingStrategy>();
        FailingStrategy* strategy = failing.get();
        Storage storage(std::move(failing), path.c_str(), 1);
        GetParam().change(storage);
        strategy->Arm(k);
        EXPECT_THROW(storage.Commit(), FileException);
        strategy->Arm(0);
        ChangeAgain(storage);
        const std::string before = DumpOrWhy(path);
        test::CrashRecorder recorder(dir.Path());
        storage.Commit();
        recorder.Stop();
        ExpectOldOrNewAfterEveryCrash(recorder, "work.rvc", {before}, expected);
    }
}

TEST(CrashSafetyNewFile, ACrashWhileCreatingAStorageLeavesNoneOrAllOfIt) {
    TempDir dir;
    const std::string path = dir.File("new.rvc");
    test::CrashRecorder recorder(dir.Path());
    {
        Storage storage(path.c_str(), 1);
        BuildOld(storage);
        storage.Commit();
    }
    recorder.Stop();
    // Before the commit is on the disk: no file, or an empty one.
    TempDir other;
    test::WriteWholeFile(other.File("empty.rvc"), "");
    ExpectOldOrNewAfterEveryCrash(recorder, "new.rvc", {"(no file)", Dump(other.File("empty.rvc"))},
                                  Dump(path));
}

}  // namespace
}  // namespace ravlin
