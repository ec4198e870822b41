// The export listing, byte for byte.
#include "catalog/export.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "catalog/display_format.h"
#include "catalog/tests/catalog_builder.h"

namespace ravlin {
namespace {

using test::BuildDirs;
using test::BuildInfo;
using test::Dos;

// open_memstream sets the buffer and size for good only when the stream is closed, so fclose must
// come before they are read. The buffer is then the caller's to free, after the text is copied
// out.
std::string Listing(const OpenCatalog& catalog, const std::string& title) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    EXPECT_TRUE(WriteListing(catalog, title, out));
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

class ExportTest : public ::testing::Test {
  protected:
    // The listing takes its separators and date pattern from the installed settings, so they are
    // reset on both sides of each test.
    void SetUp() override { SetIntlSettings(IntlSettings{}); }
    void TearDown() override { SetIntlSettings(IntlSettings{}); }
};

// SYSTEM follows its parent WINDOWS directly, and GAMES, which has no files, still gets its path
// line. Sizes are right-aligned in 14 characters, counting the leading blank.
TEST_F(ExportTest, WholeDriveCatalogDepthFirstWithSubdirectoriesInNameOrder) {
    const OpenCatalog catalog("DISK1.rvc", test::Disk1Views());
    const std::string expected =
        "Ravlin - DISK1 - C: [DATA]"
        "\n\n C:\\\n"
        "\n           412  03/07/97  AUTOEXEC.BAT"
        "\n           230  03/07/97  CONFIG.SYS"
        "\n        40,566  08/24/95  IO.SYS"
        "\n\n C:\\DOS\\\n"
        "\n           413  05/31/94  EDIT.COM"
        "\n        32,150  05/31/94  MEM.EXE"
        "\n\n C:\\GAMES\\\n"
        "\n\n C:\\WINDOWS\\\n"
        "\n         2,016  11/02/97  SYSTEM.INI"
        "\n         4,120  12/31/97  WIN.INI"
        "\n\n C:\\WINDOWS\\SYSTEM\\\n"
        "\n       220,800  07/11/95  GDI.EXE"
        "\n       264,016  07/11/95  USER.EXE"
        "\n\nDone.\n";
    EXPECT_EQ(Listing(catalog, "Ravlin - DISK1 - C: [DATA]"), expected);
}

// 4,294,967,295 just fills the size column; ten-t is wider and pushes its line to the right, still
// after one blank. A zero date leaves nothing between its blanks. Control characters are written
// as escapes so that a name cannot break its line, a name that is not UTF-8 is converted, and one
// that already is stays unchanged.
TEST_F(ExportTest, SizesDatesAndNamesAsOneLineOfUtf8Each) {
    CatalogViews views;
    views.dirs = BuildDirs({{"/media/usb0",
                             0,
                             {{"empty", 0, 0},
                              {"max32", 4294967295ull, Dos(2024, 1, 5)},
                              {"five-g", 5000000000ull, Dos(2024, 1, 5)},
                              {"ten-t", 10000000000000ull, Dos(2024, 1, 5)},
                              {"line\nbreak\t\x7f", 1, Dos(2024, 1, 5)},
                              {"R\xC9SUM\xC9.DOC", 9216, Dos(1996, 6, 6)}}},
                            {"d\xC3\xA9j\xC3\xA0", 0, {}}});
    views.info = BuildInfo({{8, "/media/usb0/"}});
    const OpenCatalog catalog("T1.rvc", views);
    const std::string expected =
        "T"
        "\n\n /media/usb0/\n"
        "\n             0    empty"
        "\n 4,294,967,295  01/05/24  max32"
        "\n 5,000,000,000  01/05/24  five-g"
        "\n 10,000,000,000,000  01/05/24  ten-t"
        "\n             1  01/05/24  line\\nbreak\\t\\x7f"
        "\n         9,216  06/06/96  R\xC3\x89SUM\xC3\x89.DOC"
        "\n\n /media/usb0/d\xC3\xA9j\xC3\xA0/\n"
        "\n\nDone.\n";
    EXPECT_EQ(Listing(catalog, "T"), expected);
}

// The dot replaces the comma without changing the column width, and the year stays at two digits
// although the pattern has four letters.
TEST_F(ExportTest, FollowsTheThousandsSeparatorAndDatePattern) {
    IntlSettings settings;
    settings.thousandsSeparator = '.';
    settings.datePattern = "dd.MM.yyyy";
    SetIntlSettings(settings);
    CatalogViews views;
    views.dirs = BuildDirs({{"C:", 0, {{"A.BIN", 1234567, Dos(1997, 3, 7)}}}});
    const OpenCatalog catalog("X.rvc", views);
    EXPECT_EQ(Listing(catalog, "X"), "X\n\n C:\\\n\n     1.234.567  07.03.97  A.BIN\n\nDone.\n");
}

}  // namespace
}  // namespace ravlin
