/*
 * Pins down, character by character, how catalog figures become column text: numbers, kilobyte
 * amounts, dates, times and shortened names. Most formatter tests pass an IntlSettings directly,
 * while the ReadIntlSettingsTest cases let ReadIntlSettings install one for the whole process and
 * then call the formatters without a settings argument. The tests between them cover how an
 * IntlSettings is made from ini text or from strftime formats. Installed settings are shared
 * state, so that fixture puts the defaults back after each test.
 */
#include "catalog/display_format.h"
#include "text/dos_date.h"
#include "text/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace ravlin {
namespace {

// A DOS date keeps the year as seven bits counted from 1980, so years from 1980 to 2107 can be
// packed.
uint16_t Date(int year, int month, int day) {
    return DosDate{year, month, day}.Pack();
}

uint16_t Time(int hour, int minute) {
    return DosTime{hour, minute, 0}.Pack();
}

// n must not be negative: the cast would turn it into a huge size.
std::string Blanks(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

// Padding fills the number up to whole groups of three digits, with two blanks for each missing
// digit and one for a missing separator. So 5 in two groups lacks five digits and a comma, 5 * 2 +
// 1 = 11 blanks, and 1,000 lacks two digits, 4 blanks. Zero groups means no padding. A number
// wider than asked is filled up to its own group count, which is why 4,294,967,295 still gets 4
// blanks.
TEST(FormatNumberTest, PadsToGroupsAndNeverCuts) {
    const IntlSettings comma;
    IntlSettings dot;
    dot.thousandsSeparator = '.';
    struct Case {
        uint32_t value;
        int groups;
        bool zeroAsDash;
        const IntlSettings& settings;
        std::string expected;
    } cases[] = {
        {5, 2, false, comma, Blanks(11) + "5"},
        {12345, 2, false, comma, Blanks(2) + "12,345"},
        {1234567, 3, false, comma, Blanks(4) + "1,234,567"},
        {0, 2, true, comma, Blanks(11) + "- "},
        {0, 0, true, comma, "- "},
        {10, 2, true, comma, Blanks(9) + "10"},
        {7, 0, false, comma, "7"},
        {999, 2, false, comma, Blanks(7) + "999"},
        {1000, 2, false, comma, Blanks(4) + "1,000"},
        {1234567, 3, false, dot, Blanks(4) + "1.234.567"},
        // Wider than two groups: shown whole.
        {4294967295u, 2, false, comma, Blanks(4) + "4,294,967,295"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatNumber(c.value, c.groups, c.zeroAsDash, c.settings), c.expected)
            << c.value << " in " << c.groups << " groups";
    }
}

// 100000 / 1024 is 97.66, rounded up to 98. The largest figure rounds up to 4,194,304 Mb, again
// more than five digits, so it is divided once more and gives 4,096 Gb.
TEST(FormatKilobytesTest, SwitchesToMegabytesAboveFiveDigits) {
    const IntlSettings settings;
    EXPECT_EQ(FormatKilobytes(99999, settings), Blanks(2) + "99,999 k   ");
    EXPECT_EQ(FormatKilobytes(100000, settings), Blanks(9) + "98 Mb");
    EXPECT_EQ(FormatKilobytes(0, settings), Blanks(11) + "0 k   ");
    // The rounding must not wrap for the largest figure (4 TiB), which is
    // past what the megabyte column holds.
    EXPECT_EQ(FormatKilobytes(4294967295u, settings), Blanks(4) + "4,096 Gb");
}

// One kilobyte past 99,999 Mb rounds up to 100,000 Mb and so moves on to Gb. The steps repeat:
// 353,427,511 Mb is about 345,144 Gb, still too wide, and becomes 337.05 Tb, shown as 338. 123,456
// fills both groups and would have no padding, hence its single blank, while 17,179,869,184 lacks
// one digit and already has two.
TEST(FormatKilobytesTest, FiguresPastFiveDigitsTakeTheNextUnitRoundedUp) {
    const IntlSettings settings;
    // Counted in kilobytes, the unit the function takes, so kMb is 1024.
    const uint64_t kMb = 1024, kGb = kMb * 1024, kTb = kGb * 1024;
    const struct {
        uint64_t kilobytes;
        std::string expected;
    } cases[] = {
        {99999 * kMb, Blanks(2) + "99,999 Mb"},
        {99999 * kMb + 1, Blanks(9) + "98 Gb"},  // 97.66 Gb, rounded up
        {99999 * kGb, Blanks(2) + "99,999 Gb"},
        {99999 * kGb + 1, Blanks(9) + "98 Tb"},
        // A catalog of a million files whose root holds 353,427,511 Mb.
        {353427511 * kMb, Blanks(7) + "338 Tb"},
        {99999 * kTb, Blanks(2) + "99,999 Tb"},
        // Past five digits of terabytes the figure is shown whole, after a blank.
        {123456 * kTb, " 123,456 Tb"},
        {UINT64_MAX, Blanks(2) + "17,179,869,184 Tb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatKilobytes64(c.kilobytes, settings), c.expected) << c.kilobytes;
}

// The year is cut to its last two digits however many letters ask for it. A single letter drops
// the leading zero, and each digit missing that way is made up with two blanks: M/d/yy on March 7
// gets four. They go in front, or behind when the pattern starts with a small y. "Yy" counts as
// two separate years because the case differs, and a single y turns 2107 into 7.
TEST(FormatDateTest, FollowsThePattern) {
    // Three bytes each, which shows that the room is counted in bytes: three times "07" and a dash
    // is 15, the last "07" makes 17, and one more dash would need 20. The pattern with plain
    // dashes stops at the same 17.
    const std::string kYear = "\xE5\xB9\xB4", kMonth = "\xE6\x9C\x88", kDay = "\xE6\x97\xA5";
    const std::string kDash = "\xE2\x80\x94";
    struct Case {
        std::string pattern;
        uint16_t date;
        std::string expected;
    } cases[] = {
        {"MM/dd/yy", Date(1997, 3, 7), "03/07/97"},
        {"M/d/yy", Date(1997, 3, 7), Blanks(4) + "3/7/97"},
        {"M/d/yy", Date(1999, 12, 25), "12/25/99"},
        {"yy-M-d", Date(1997, 3, 7), "97-3-7" + Blanks(4)},
        {"Y-M-d", Date(1997, 3, 7), Blanks(4) + "97-3-7"},
        {"Yy", Date(1997, 3, 7), "9797"},
        {"dd.MM.yyyy", Date(1997, 3, 7), "07.03.97"},
        {"yyyy", Date(2000, 1, 1), "00"},
        {"d.M.y", Date(2107, 12, 31), Blanks(2) + "31.12.7"},
        {"MM/dd/yy", 0, ""},
        // A pattern longer than the text's room stops there.
        {"dd-dd-dd-dd-dd-dd-dd", Date(1997, 3, 7), "07-07-07-07-07-07"},
        {"yyyy" + kYear + "MM" + kMonth + "dd" + kDay, Date(1997, 3, 7),
         "97" + kYear + "03" + kMonth + "07" + kDay},
        // The dash after the fourth day no longer fits and is not split.
        {"dd" + kDash + "dd" + kDash + "dd" + kDash + "dd" + kDash, Date(1997, 3, 7),
         "07" + kDash + "07" + kDash + "07" + kDash + "07"},
    };
    for (const Case& c : cases) {
        IntlSettings settings;
        settings.datePattern = c.pattern;
        EXPECT_EQ(FormatDate(c.date, settings), c.expected) << c.pattern;
    }
}

// On the 12-hour clock both midnight and noon show as 12, told apart by the a or p. Without the
// leading zero the hour gets two blanks in its place, as a missing digit does in numbers and
// dates.
TEST(FormatTimeTest, TwelveAndTwentyFourHourClocks) {
    IntlSettings twelve;
    IntlSettings twelveNoZero;
    twelveNoZero.leadingZero = false;
    IntlSettings twentyFour;
    twentyFour.use24Hour = true;
    IntlSettings twentyFourNoZero = twentyFour;
    twentyFourNoZero.leadingZero = false;
    IntlSettings dotted;
    dotted.timeSeparator = '.';
    dotted.use24Hour = true;
    struct Case {
        uint16_t time;
        const IntlSettings& settings;
        std::string expected;
    } cases[] = {
        {Time(14, 5), twelve, "02:05p"},          {Time(14, 5), twelveNoZero, "  2:05p"},
        {Time(14, 5), twentyFour, "14:05"},       {Time(0, 30), twelve, "12:30a"},
        {Time(9, 0), twentyFourNoZero, "  9:00"}, {Time(12, 0), twelve, "12:00p"},
        {Time(0, 0), twelve, "12:00a"},           {Time(23, 59), dotted, "23.59"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTime(c.time, c.settings), c.expected) << c.time;
    }
}

// FitText returns whether the text fitted as it was, and otherwise shortens it in place. The dots
// take 30 pixels, so a width of 99 leaves 69, room for six characters. At 39 none is left and the
// dots stand alone.
TEST(FitTextTest, ShortensWithDots) {
    // Every byte is 10 pixels wide.
    const TextMeasure measure = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
    struct Case {
        std::string text;
        int width;
        bool fits;
        std::string expected;
    } cases[] = {
        {"README.TXT", 100, true, "README.TXT"},  // exactly the width
        {"README.TXT", 99, false, "README..."},   // 9 characters fit: 6 and the dots
        {"README.TXT", 40, false, "R..."},
        {"README.TXT", 39, false, "..."},
        {"ABCD", 30, false, "..."},
        {"", 0, true, ""},
    };
    for (Case c : cases) {
        // A copy, since FitText rewrites its argument and the failure messages need the original.
        std::string text = c.text;
        EXPECT_EQ(FitText(measure, text, c.width), c.fits) << c.text << " in " << c.width;
        EXPECT_EQ(text, c.expected) << c.text << " in " << c.width;
    }
}

TEST(FitTextTest, NeverSplitsAUtf8Sequence) {
    // Count characters, not bytes.
    const TextMeasure measure = [](std::string_view s) {
        int characters = 0;
        // UTF-8 continuation bytes have 10 as their top two bits, so only the first byte of each
        // character is counted.
        for (char c : s) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return characters * 10;
    };
    std::string text = "\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9\xC3\xA9";  // seven characters
    // Seven characters need 70 pixels. With 30 kept for the dots, three characters remain, which
    // are five bytes here; a cut by bytes could fall inside a sequence.
    EXPECT_FALSE(FitText(measure, text, 60));
    EXPECT_EQ(text, "\xC3\xA9t\xC3\xA9...");
}

// Section and key names match in any letter case, with blanks around them and a trailing carriage
// return ignored. Quotes around a value are dropped, and a separator is the first character of its
// value, so ".x" gives a dot.
TEST(IntlSettingsTest, ParsesTheIntlSection) {
    bool hasSection = false;
    const IntlSettings settings = ParseIntlSettings(
        "; comment\n"
        "[Other]\n"
        "iTime=1\n"
        "  [ INTL ]  \r\n"
        "# another comment\n"
        "ITIME = 1\r\n"
        "itlzero=0\n"
        "sShortDate =  dd.MM.yyyy  \n"
        "sThousand=\".\"\n"
        "sTime=.x\n"
        "sTime=-\n",
        &hasSection);
    EXPECT_TRUE(hasSection);
    EXPECT_TRUE(settings.use24Hour);
    EXPECT_FALSE(settings.leadingZero);
    EXPECT_EQ(settings.datePattern, "dd.MM.yyyy");
    EXPECT_EQ(settings.thousandsSeparator, '.');
    EXPECT_EQ(settings.timeSeparator, '.');  // the first occurrence wins
}

// An empty value counts as not given. Keys under another section are ignored, and the flag, still
// true from the first call, must then be set to false.
TEST(IntlSettingsTest, EmptyOrMissingKeysKeepDefaults) {
    bool hasSection = true;
    EXPECT_EQ(ParseIntlSettings("[intl]\nsThousand=\niTLZero=\nsShortDate=\n", &hasSection),
              IntlSettings());
    EXPECT_TRUE(hasSection);
    EXPECT_EQ(ParseIntlSettings("[windows]\nsThousand=.\n", &hasSection), IntlSettings());
    EXPECT_FALSE(hasSection);
    // A quoted blank is a blank separator; a longer character shows as a blank.
    EXPECT_EQ(ParseIntlSettings("[intl]\nsThousand=\" \"\n").thousandsSeparator, ' ');
    EXPECT_EQ(ParseIntlSettings("[intl]\nsThousand=\xE2\x80\xAF\n").thousandsSeparator, ' ');
    // Non-numeric integers read 0, as a profile integer does.
    EXPECT_FALSE(ParseIntlSettings("[intl]\niTLZero=no\n").leadingZero);
    // The pattern is read into 29 characters at most.
    EXPECT_EQ(ParseIntlSettings("[intl]\nsShortDate=" + std::string(40, '-') + "\n").datePattern,
              std::string(29, '-'));
}

// An empty pattern is the answer for a format that cannot be mapped, such as the combined %F or
// one with words in it. %k and %l are the hours without a leading zero. %r has no fields of its
// own, so the 12-hour format given as the last argument is read in its place.
TEST(IntlSettingsTest, LocaleFormatsMap) {
    EXPECT_EQ(DatePatternFromLocaleFormat("%m/%d/%Y"), "MM/dd/yyyy");
    EXPECT_EQ(DatePatternFromLocaleFormat("%d.%m.%y"), "dd.MM.yy");
    EXPECT_EQ(DatePatternFromLocaleFormat("%e/%m/%Y"), "d/MM/yyyy");
    EXPECT_EQ(DatePatternFromLocaleFormat("%F"), "");
    EXPECT_EQ(DatePatternFromLocaleFormat("%d day %m"), "");

    struct Case {
        const char* format;
        bool use24Hour;
        bool leadingZero;
        char separator;
    } cases[] = {
        {"%H:%M:%S", true, true, ':'},     {"%k.%M", true, false, '.'},
        {"%I:%M:%S %p", false, true, ':'}, {"%l:%M %p", false, false, ':'},
        {"%T", true, true, ':'},           {"%r", false, true, ':'},
    };
    for (const Case& c : cases) {
        IntlSettings settings;
        ApplyLocaleTimeFormat(settings, c.format, "%I:%M:%S %p");
        EXPECT_EQ(settings.use24Hour, c.use24Hour) << c.format;
        EXPECT_EQ(settings.leadingZero, c.leadingZero) << c.format;
        EXPECT_EQ(settings.timeSeparator, c.separator) << c.format;
    }

    EXPECT_EQ(ThousandsSeparatorFromLocale("."), '.');
    EXPECT_EQ(ThousandsSeparatorFromLocale("\xE2\x80\xAF"), ' ');
    EXPECT_EQ(ThousandsSeparatorFromLocale(""), ',');
}

class ReadIntlSettingsTest : public testing::Test {
  protected:
    // The configuration folder points into the temporary one, so no ini file of the user is read.
    // The C locale makes the fallback for a missing file predictable.
    void SetUp() override {
        folder_ = temp_.Path();
        std::filesystem::create_directories(folder_ / "ravlin");
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override { SetIntlSettings(IntlSettings()); }
    void WriteIni(const std::string& text) {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before ReadIntlSettings opens the file.
        std::ofstream(folder_ / "ravlin" / "ravlin.ini") << text;
    }

    test::TempDir temp_;
    std::filesystem::path folder_;
};

TEST_F(ReadIntlSettingsTest, ReadsTheFileAndInstallsTheSettings) {
    WriteIni("[intl]\nsThousand=.\niTime=1\n");
    EXPECT_EQ(IntlSettingsPath(), (folder_ / "ravlin" / "ravlin.ini").string());
    ReadIntlSettings();
    EXPECT_EQ(FormatNumber(1234567, 0, false), "1.234.567");
    EXPECT_EQ(FormatTime(Time(14, 5)), "14:05");
}

TEST_F(ReadIntlSettingsTest, NoFileUnderTheCLocaleGivesDefaults) {
    // Other settings are installed first, so the second check fails unless ReadIntlSettings really
    // replaces them.
    SetIntlSettings(IntlSettings{true, false, "yy", '.', '.'});
    EXPECT_EQ(ReadIntlSettings(), IntlSettings());
    EXPECT_EQ(CurrentIntlSettings(), IntlSettings());
}

TEST_F(ReadIntlSettingsTest, RelativeConfigHomeFallsBackToHome) {
    setenv("XDG_CONFIG_HOME", "relative", 1);
    // Copied into a string because the setenv below may invalidate the pointer from getenv. The
    // checks are EXPECTs, so HOME is put back even when one fails.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(IntlSettingsPath(), "/home/ann/.config/ravlin/ravlin.ini");
    setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace ravlin
