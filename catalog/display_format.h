// Display formatting: the one place where numbers, kilobyte figures, DOS
// dates and times become the texts shown in the lists, the status lines and
// the export, and where a text is shortened with "..." to fit a width.
//
// The texts follow the user's international settings (`IntlSettings`),
// which `ReadIntlSettings` reads once at start-up from the [intl] section
// of ravlin.ini in the user's configuration folder, or from the locale
// when that file has no such section. Every formatting function takes the
// settings as an optional last argument and otherwise uses the process-wide
// ones, so tests can pin them without touching the environment.
//
// Padding: numbers and dates are padded with blanks so that they line up in
// a proportional font, two blanks standing for one missing digit and seven
// for a missing group of three digits with its separator. A number wider
// than its padding is never cut; it is returned whole.
//
// Threading: the process-wide settings are written by `ReadIntlSettings`
// (or `SetIntlSettings`) before any reader runs; the formatting functions
// themselves are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ravlin {

// The user's display settings, with the built-in defaults.
struct IntlSettings {
    bool use24Hour = false;                // "iTime": nonzero means a 24-hour clock
    bool leadingZero = true;               // "iTLZero": hours keep a leading zero
    std::string datePattern = "MM/dd/yy";  // "sShortDate"
    char thousandsSeparator = ',';         // "sThousand", first character
    char timeSeparator = ':';              // "sTime", first character

    bool operator==(const IntlSettings&) const = default;
};

// The settings file: $XDG_CONFIG_HOME/ravlin/ravlin.ini when XDG_CONFIG_HOME
// is an absolute path, else $HOME/.config/ravlin/ravlin.ini. Empty when
// neither variable gives a usable folder.
std::string IntlSettingsPath();

// Reads the settings from the [intl] section of the ini text. Section and
// key names ignore letter case, blanks around names and values are trimmed,
// lines starting with ';' or '#' are comments. A missing or empty key keeps
// the default. Sets *hasSection to whether an [intl] section was present.
IntlSettings ParseIntlSettings(std::string_view iniText, bool* hasSection = nullptr);

// The settings the locale of the environment gives (LC_ALL, LC_TIME,
// LC_NUMERIC, LANG as the C library reads them). Categories set to C, C.*
// or POSIX keep the defaults.
IntlSettings IntlSettingsFromLocale();

// The locale's date format (D_FMT) as a date pattern: %d, %e, %m, %y and %Y
// become dd, d, MM, yy and yyyy, other characters are kept as separators.
// Empty when the format holds anything else (another conversion, or a
// letter that the pattern would read as a field).
std::string DatePatternFromLocaleFormat(std::string_view dateFormat);

// Applies the locale's time format (T_FMT; %r stands for timeAmPmFormat):
// %H or %k mean the 24-hour clock, %I or %l the 12-hour clock, %k and %l no
// leading zero; the character after the hour is the time separator.
void ApplyLocaleTimeFormat(IntlSettings& settings, std::string_view timeFormat,
                           std::string_view timeAmPmFormat);

// The locale's thousands separator as one character: itself when it is one
// byte, a blank when it is a longer character, "," when it is empty.
char ThousandsSeparatorFromLocale(std::string_view separator);

// Reads the settings file (or, when it has no [intl] section, the locale),
// installs the result as the process-wide settings and returns it.
IntlSettings ReadIntlSettings();

// The process-wide settings, and their replacement.
const IntlSettings& CurrentIntlSettings();
void SetIntlSettings(const IntlSettings& settings);

// The value in decimal with thousands separators. With groups of 1 to 3 the
// text is padded in front to the width of that many groups of three digits;
// with zeroAsDash a text that is "0" or ends in " 0" ends in "- " instead.
std::string FormatNumber(uint32_t value, int groups, bool zeroAsDash,
                         const IntlSettings& settings = CurrentIntlSettings());

// A size in kilobytes, in the smallest unit whose figure has at most five
// digits: up to 99,999 as "N k   ", then in megabytes, gigabytes or
// terabytes, each rounded up, as "N Mb", "N Gb" or "N Tb". Five digits is
// what the two-group column holds with blanks to spare, so a figure never
// touches the text drawn after it; a figure of more than five digits (from
// 100,000 Tb up) is given a leading blank for the same reason.
std::string FormatKilobytes(uint32_t kilobytes,
                            const IntlSettings& settings = CurrentIntlSettings());
// The same for 64-bit kilobyte figures (subtree totals, large volumes).
std::string FormatKilobytes64(uint64_t kilobytes,
                              const IntlSettings& settings = CurrentIntlSettings());

// A DOS date after the date pattern; empty for 0 (no date).
std::string FormatDate(uint16_t dosDate, const IntlSettings& settings = CurrentIntlSettings());

// A DOS time as hours and minutes, with "a"/"p" on the 12-hour clock.
std::string FormatTime(uint16_t dosTime, const IntlSettings& settings = CurrentIntlSettings());

// Measures the width of a text in pixels (the window passes its font's
// measure, tests a fixed-width one).
using TextMeasure = std::function<int(std::string_view)>;

// Leaves the text alone and answers true when its width is at most
// maxWidth; otherwise shortens it to the longest prefix that fits together
// with "..." and answers false. Characters are counted as UTF-8 sequences,
// so a sequence is never split. A text of at most four characters that
// does not fit becomes "...".
bool FitText(const TextMeasure& measure, std::string& text, int maxWidth);

}  // namespace ravlin
