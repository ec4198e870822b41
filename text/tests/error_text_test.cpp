/*
 * Checks the failed-write message for a reason given as text and for one taken from an errno
 * value.
 */
#include "text/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ravlin {
namespace {

TEST(CannotWriteTextTest, NamesWhatAndWhy) {
    EXPECT_EQ(CannotWriteText("out.txt", "No space left on device"),
              "cannot write out.txt: No space left on device");
    // The expected reason is the C library's own wording for ENOSPC.
    EXPECT_EQ(CannotWriteText("to standard output", ENOSPC),
              "cannot write to standard output: No space left on device");
}

}  // namespace
}  // namespace ravlin
