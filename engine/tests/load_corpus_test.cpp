// Replays the fuzz targets' seed corpus (and every input added to it since,
// crashes found by the fuzzers included) through the same code: a damaged
// file may be refused with FileException, nothing else, and a file that
// loads commits soundly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "fuzz/commit_round_trip.h"
#include "fuzz/read_everything.h"
#include "text/tests/temp_dir.h"

namespace ravlin {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(RAVLIN_TESTDATA_DIR) / ".." / "fuzz" / "corpus" / "load_fuzz";

struct Outcome {
    bool loaded = false;
    FileException::Cause cause = FileException::Cause::generic;
    std::string dump;
    std::string error;
};

Outcome Load(const test::TempDir& dir, const fs::path& input) {
    std::string path = dir.File("input");
    fs::copy_file(input, path, fs::copy_options::overwrite_existing);
    Outcome outcome;
    try {
        Storage storage(path.c_str(), 0);
        outcome.dump = fuzzing::DumpStorage(storage);
        outcome.loaded = true;
    } catch (const FileException& error) {
        outcome.cause = error.cause();
        outcome.error = error.what();
    }
    return outcome;
}

TEST(LoadCorpus, EveryInputLoadsOrIsRefusedAsAFileError) {
    test::TempDir dir;
    int inputs = 0;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        Load(dir, entry.path());  // a crash or a foreign exception fails the test
        ++inputs;
    }
    EXPECT_GT(inputs, 10);
}

TEST(LoadCorpus, EveryInputThatLoadsCommitsAndReadsBackItsValues) {
    test::TempDir dir;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::string path = dir.File("input");
        fs::copy_file(entry.path(), path, fs::copy_options::overwrite_existing);
        EXPECT_EQ(fuzzing::CommitRoundTripFault(path), "");
    }
}

TEST(LoadCorpus, HandMadeSeedsReadAsTheyWereWritten) {
    test::TempDir dir;
    struct Case {
        const char* seed;
        const char* contains;
    } cases[] = {
        {"worked_example", "[0] name=\"a\" size=1"},
        {"big_endian", "[1] name=\"bc\" size=300"},
        {"continuation", "[1] name=\"bc\" size=300"},
        {"all_types", "i=-100000 f=-0.25 d=1.0000000000000001e+300 s=\"yo\" b=b\"abc\""},
        {"all_types", "[0] x=7"},
        {"deep_nesting", "x=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        Outcome outcome = Load(dir, kCorpus / c.seed);
        ASSERT_TRUE(outcome.loaded) << outcome.error;
        EXPECT_NE(outcome.dump.find(c.contains), std::string::npos) << outcome.dump;
    }
    // Two byte orders, and two forms of the same views, read the same.
    EXPECT_EQ(Load(dir, kCorpus / "worked_example").dump, Load(dir, kCorpus / "big_endian").dump);
    EXPECT_EQ(Load(dir, kCorpus / "worked_example").dump, Load(dir, kCorpus / "continuation").dump);
    EXPECT_EQ(Load(dir, kCorpus / "all_types").dump, Load(dir, kCorpus / "all_types_stream").dump);
    // Something that is not a file of this engine loads as an empty storage.
    Outcome foreign = Load(dir, kCorpus / "not_a_file");
    EXPECT_TRUE(foreign.loaded) << foreign.error;
}

TEST(LoadCorpus, DamagedSeedsAreRefusedAsDamaged) {
    test::TempDir dir;
    for (const char* seed :
         {"column_past_end", "tree_past_end", "overlapping_columns", "huge_row_count",
          "text_past_end", "too_deep", "header_only_stream", "deep_text", "deep_text_no_rows"}) {
        SCOPED_TRACE(seed);
        Outcome outcome = Load(dir, kCorpus / seed);
        ASSERT_FALSE(outcome.loaded) << outcome.dump;
        EXPECT_EQ(outcome.cause, FileException::Cause::damaged) << outcome.error;
        EXPECT_NE(outcome.error.find("input"), std::string::npos) << outcome.error;
    }
}

// Found by the fuzzer: nested views whose row counts far exceed the bytes of
// the file made the loader allocate and clear hundreds of megabytes before
// it met the end of the tree (seconds per file, a timeout under the
// sanitizers). Every row of a nested-view field takes a byte of the tree, so
// such counts are now refused as damaged before anything is allocated.
TEST(LoadCorpus, RegressionNestedRowCountsBeyondTheFileAreDamaged) {
    test::TempDir dir;
    for (const char* seed : {"regress_nested_rows_slow_1", "regress_nested_rows_slow_2",
                             "regress_nested_rows_timeout"}) {
        SCOPED_TRACE(seed);
        Outcome outcome = Load(dir, kCorpus / seed);
        ASSERT_FALSE(outcome.loaded);
        EXPECT_EQ(outcome.cause, FileException::Cause::damaged) << outcome.error;
    }
}

// Found by the commit fuzzer: a commit rewrites the structure text from the
// parsed tree, and a view whose only field was empty (a text cut short, here
// by a zero byte) came back with empty brackets, which read as no field at
// all; every later entry of the tree was then read one place off. A group
// without children lost its braces the same way and read back as a field,
// so the committed file no longer loaded. The text now always parses back
// into the tree the columns were written by.
TEST(LoadCorpus, RegressionACommitKeepsTheStructureItsColumnsWereWrittenBy) {
    test::TempDir dir;
    for (const char* seed : {"regress_commit_lone_empty_leaf", "regress_commit_empty_group"}) {
        SCOPED_TRACE(seed);
        std::string path = dir.File("input");
        fs::copy_file(kCorpus / seed, path, fs::copy_options::overwrite_existing);
        EXPECT_EQ(fuzzing::CommitRoundTripFault(path), "");
        EXPECT_NO_THROW(Storage(path.c_str(), 0));
    }
}

}  // namespace
}  // namespace ravlin
