// Display formatting and the reading of the international settings.
#include "catalog/display_format.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "catalog/number64.h"
#include "platform/posix/utf8.h"
#include "text/ascii.h"
#include "text/dos_date.h"
#include "text/path.h"

namespace ravlin {

namespace {

// Made on first use with the defaults of IntlSettings. SetIntlSettings writes this one object and
// CurrentIntlSettings refers to it, so a later change shows through a reference taken earlier.
IntlSettings& ProcessSettings() {
    static IntlSettings settings;
    return settings;
}

// A profile integer: an optional sign and the leading digits; anything
// that is not a number reads 0.
int ProfileInteger(std::string_view text) {
    // Reading stops at the first character that is not a digit, so "1 hour" gives 1 and "yes"
    // gives 0.
    bool negative = false;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        if (value < 1000000000) value = value * 10 + (text[pos] - '0');
    }
    return static_cast<int>(negative ? -value : value);
}

// The first character of a nonempty setting as one byte: a character that
// needs more than one byte in UTF-8 cannot be a one-byte separator and is
// shown as a blank, which keeps the columns' widths.
char FirstCharacter(std::string_view text) {
    // The text must not be empty. The cast matters where char is signed: a byte from 0x80 up would
    // be negative there and pass the comparison.
    const auto first = static_cast<unsigned char>(text.front());
    return first < 0x80 ? static_cast<char>(first) : ' ';
}

// Cuts a text to at most maxBytes without splitting a UTF-8 sequence.
std::string CutToBytes(std::string_view text, std::size_t maxBytes) {
    // end stays on a character boundary. With a limit of 29, a two-byte character at offset 28
    // would end at 30, so the text is cut to 28 bytes.
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t step = Utf8CharacterStep(text, end);
        if (end + step > maxBytes) break;
        end += step;
    }
    return std::string(text.substr(0, end));
}

// A variable that is not set and one set to nothing both come back empty, and the callers treat
// the two alike.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The locale name the C library takes for a category from the environment.
std::string CategoryLocaleName(const char* categoryVariable) {
    // The order is that of the C library: LC_ALL overrides the category's own variable, and LANG
    // is the last resort.
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        std::string value = EnvironmentValue(variable);
        if (!value.empty()) return value;
    }
    return "C";
}

// Names such as C.UTF-8 count as plain too. For a plain locale the built-in defaults stay, instead
// of the formats of the C locale.
bool IsPlainLocale(const std::string& name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace

// A relative XDG_CONFIG_HOME is ignored as if it were not set, and $HOME/.config is used. Without
// HOME either, the path is empty and ReadIntlSettings does not look for a file.
std::string IntlSettingsPath() {
    std::string base = EnvironmentValue("XDG_CONFIG_HOME");
    if (base.empty() || base.front() != '/') {
        const std::string home = EnvironmentValue("HOME");
        if (home.empty()) return {};
        base = JoinPath(home, ".config");
    }
    return JoinPath(base, "ravlin/ravlin.ini");
}

// Collects the keys of every [intl] section first and turns them into settings afterwards, so the
// order of keys in the text does not matter. A key that is missing or empty leaves the default of
// its field.
IntlSettings ParseIntlSettings(std::string_view iniText, bool* hasSection) {
    std::map<std::string, std::string> values;  // first occurrence of each key wins
    bool inIntl = false;
    bool sawIntl = false;
    std::size_t start = 0;
    while (start < iniText.size()) {
        std::size_t end = iniText.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text, and start moves
        // past the end, which ends the loop.
        if (end == std::string_view::npos) end = iniText.size();
        const std::string_view line = Trim(iniText.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without its closing bracket is skipped and leaves the section before it in
            // force.
            if (close == std::string_view::npos) continue;
            inIntl = LowerCaseAscii(Trim(line.substr(1, close - 1))) == "intl";
            sawIntl = sawIntl || inIntl;
            continue;
        }
        if (!inIntl) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view value = Trim(line.substr(equals + 1));
        // Quotes keep blanks that trimming would remove (sThousand=" ").
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // emplace does not replace an existing entry: after "iTime=1", a later "itime=0" has no
        // effect, as keys are compared in lower case.
        values.emplace(LowerCaseAscii(Trim(line.substr(0, equals))), std::string(value));
    }
    // True even for an [intl] section without keys; ReadIntlSettings then keeps the defaults and
    // does not ask the locale.
    if (hasSection) *hasSection = sawIntl;

    IntlSettings settings;
    // The returned view points into values, which outlives every use below.
    const auto lookup = [&](const char* key) -> std::string_view {
        const auto found = values.find(key);
        return found == values.end() ? std::string_view() : std::string_view(found->second);
    };
    if (auto value = lookup("itime"); !value.empty())
        settings.use24Hour = ProfileInteger(value) != 0;
    if (auto value = lookup("itlzero"); !value.empty()) {
        settings.leadingZero = ProfileInteger(value) != 0;
    }
    // The profile read takes at most 29 characters of the pattern.
    if (auto value = lookup("sshortdate"); !value.empty())
        settings.datePattern = CutToBytes(value, 29);
    if (auto value = lookup("sthousand"); !value.empty()) {
        settings.thousandsSeparator = FirstCharacter(value);
    }
    if (auto value = lookup("stime"); !value.empty())
        settings.timeSeparator = FirstCharacter(value);
    return settings;
}

// Translates a strftime format into a pattern for FormatDate: "%d.%m.%Y" becomes "dd.MM.yyyy".
// Anything the pattern cannot express, such as a month name, gives an empty result, which tells
// the caller to keep its default, rather than a half-translated date.
std::string DatePatternFromLocaleFormat(std::string_view dateFormat) {
    std::string pattern;
    for (std::size_t i = 0; i < dateFormat.size(); ++i) {
        const char c = dateFormat[i];
        if (c == '%') {
            // The index moves on to the conversion character here; a lone % at the end has none,
            // and the format is rejected.
            if (++i == dateFormat.size()) return {};
            switch (dateFormat[i]) {
                case 'd':
                    pattern += "dd";
                    break;
                case 'e':
                    pattern += "d";
                    break;
                case 'm':
                    pattern += "MM";
                    break;
                case 'y':
                    pattern += "yy";
                    break;
                case 'Y':
                    pattern += "yyyy";
                    break;
                default:
                    return {};
            }
            continue;
        }
        // A literal letter that the pattern would take for a field.
        if (c == 'd' || c == 'D' || c == 'm' || c == 'M' || c == 'y' || c == 'Y') return {};
        pattern += c;
    }
    return pattern;
}

// Works in two passes: the first writes out the combined conversions %T, %R and %r, the second
// takes everything from the first hour conversion it meets. "%I:%M:%S %p" gives the 12-hour clock,
// a leading zero and ':'; "%k.%M" gives 24 hours, no leading zero and '.'. Without an hour
// conversion the settings stay as they were.
void ApplyLocaleTimeFormat(IntlSettings& settings, std::string_view timeFormat,
                           std::string_view timeAmPmFormat) {
    std::string expanded;
    for (std::size_t i = 0; i < timeFormat.size(); ++i) {
        if (timeFormat[i] == '%' && i + 1 < timeFormat.size()) {
            const char conversion = timeFormat[i + 1];
            if (conversion == 'T' || conversion == 'R' || conversion == 'r') {
                // The seconds of %T are left out because only the hour and the character after it
                // are looked at.
                expanded += conversion == 'r' ? std::string(timeAmPmFormat) : "%H:%M";
                ++i;
                continue;
            }
            // Other conversions are copied as a pair, so the second % of "%%T" is not taken for
            // the start of %T.
            expanded += timeFormat.substr(i, 2);
            ++i;
            continue;
        }
        expanded += timeFormat[i];
    }
    for (std::size_t i = 0; i + 1 < expanded.size(); ++i) {
        if (expanded[i] != '%') continue;
        const char conversion = expanded[i + 1];
        if (conversion == 'H' || conversion == 'k' || conversion == 'I' || conversion == 'l') {
            settings.use24Hour = conversion == 'H' || conversion == 'k';
            settings.leadingZero = conversion == 'H' || conversion == 'I';
            if (i + 2 < expanded.size()) {
                const auto next = static_cast<unsigned char>(expanded[i + 2]);
                // Only a printable ASCII character other than a digit or % can separate hours from
                // minutes. For "%H%M" or "%H %M" the separator already in settings stays.
                if (next > ' ' && next < 0x7F && next != '%' && !(next >= '0' && next <= '9')) {
                    settings.timeSeparator = static_cast<char>(next);
                }
            }
            return;
        }
        ++i;  // skip the conversion character, so "%%H" is not an hour
    }
}

// A locale without a separator still gets a comma, so large numbers stay grouped. A separator of
// several bytes, such as a narrow no-break space in UTF-8, becomes a blank, since the setting
// holds a single byte.
char ThousandsSeparatorFromLocale(std::string_view separator) {
    if (separator.empty()) return ',';
    return separator.size() == 1 ? separator.front() : ' ';
}

// Dates and numbers may follow different locales, so each category is looked up on its own.
// newlocale leaves the locale of the process alone and returns null for one that is not installed,
// in which case the defaults of that category stay.
IntlSettings IntlSettingsFromLocale() {
    IntlSettings settings;
    const std::string timeName = CategoryLocaleName("LC_TIME");
    if (!IsPlainLocale(timeName)) {
        if (locale_t locale = newlocale(LC_TIME_MASK, timeName.c_str(), static_cast<locale_t>(0))) {
            const std::string pattern = DatePatternFromLocaleFormat(nl_langinfo_l(D_FMT, locale));
            if (!pattern.empty()) settings.datePattern = CutToBytes(pattern, 29);
            // The strings belong to the locale object, so they are used up before freelocale.
            ApplyLocaleTimeFormat(settings, nl_langinfo_l(T_FMT, locale),
                                  nl_langinfo_l(T_FMT_AMPM, locale));
            freelocale(locale);
        }
    }
    const std::string numericName = CategoryLocaleName("LC_NUMERIC");
    if (!IsPlainLocale(numericName)) {
        if (locale_t locale =
                newlocale(LC_NUMERIC_MASK, numericName.c_str(), static_cast<locale_t>(0))) {
            settings.thousandsSeparator =
                ThousandsSeparatorFromLocale(nl_langinfo_l(THOUSEP, locale));
            freelocale(locale);
        }
    }
    return settings;
}

// The file and the locale are not mixed: once the file has an [intl] section, keys missing from it
// get the defaults and not the locale's values. A file that is missing or cannot be opened leaves
// hasSection false and so leads to the locale. The result is both stored for the process and
// returned.
IntlSettings ReadIntlSettings() {
    IntlSettings settings;
    bool hasSection = false;
    const std::string path = IntlSettingsPath();
    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            settings = ParseIntlSettings(text.str(), &hasSection);
        }
    }
    if (!hasSection) settings = IntlSettingsFromLocale();
    SetIntlSettings(settings);
    return settings;
}

const IntlSettings& CurrentIntlSettings() {
    return ProcessSettings();
}

void SetIntlSettings(const IntlSettings& settings) {
    ProcessSettings() = settings;
}

// Pads for a proportional font in which a blank is taken as half a digit wide, so numbers of
// different length line up on the right. groups is the count of three-digit groups the column
// holds; 0 means no padding.
std::string FormatNumber(uint32_t value, int groups, bool zeroAsDash,
                         const IntlSettings& settings) {
    const std::string digits = std::to_string(value);
    // The digits before the first separator, 1 to 3: 1234567 has lead 1 and two separators, 42 has
    // lead 2 and none.
    const std::size_t lead = (digits.size() - 1) % 3 + 1;
    const std::size_t separators = (digits.size() - 1) / 3;
    std::string text;
    text.reserve(digits.size() + separators + 32);
    if (groups >= 1) {
        // Two blanks stand for each digit missing from the first group, and seven for each whole
        // group missing: three digits and a separator. For 42 in two groups that is 2 + 7 = 9
        // blanks.
        std::size_t pad = 2 * ((3 - lead) % 3);
        if (separators < static_cast<std::size_t>(groups - 1)) {
            pad += 7 * (static_cast<std::size_t>(groups - 1) - separators);
        }
        text.append(pad, ' ');
    }
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i >= lead && (i - lead) % 3 == 0) text += settings.thousandsSeparator;
        text += digits[i];
    }
    // Groups after a separator have three digits, so " 0" can end the text only when the value is
    // 0, even if the separator is a blank.
    if (zeroAsDash && (text == "0" || text.ends_with(" 0"))) {
        text.back() = '-';
        text += ' ';
    }
    return text;
}

std::string FormatKilobytes(uint32_t kilobytes, const IntlSettings& settings) {
    return FormatKilobytes64(kilobytes, settings);
}

std::string FormatKilobytes64(uint64_t kilobytes, const IntlSettings& settings) {
    constexpr uint64_t kMostInColumn = 99999;
    if (kilobytes <= kMostInColumn) return FormatNumber64(kilobytes, 2, false, settings) + " k   ";
    // Each unit is the kilobytes divided by a power of 1024, rounded up (in
    // 64 bits, so the largest figures do not wrap).
    static constexpr const char* kUnits[] = {" Mb", " Gb", " Tb"};
    uint64_t divisor = 1024;
    for (int unit = 0;; ++unit, divisor *= 1024) {
        // 100000 k is 97 * 1024 with a remainder of 672, so it shows as 98 Mb. Rounding up keeps a
        // small remainder from being hidden.
        const uint64_t figure = kilobytes / divisor + (kilobytes % divisor != 0);
        // Tb is the last unit, so the loop stops there whatever the figure, which also keeps unit
        // inside kUnits.
        if (figure <= kMostInColumn || unit == 2) {
            std::string text = FormatNumber64(figure, 2, false, settings);
            if (text[0] != ' ') text.insert(0, 1, ' ');
            return text + kUnits[unit];
        }
    }
}

// Walks the pattern and treats a run of one letter as a single field. For 5 March 2024,
// "dd.MM.yyyy" gives "05.03.24": the year is shown with two digits however long its run is.
// "d.M.yyyy" gives "5.3.24" with four blanks in front, two for each digit left out.
std::string FormatDate(uint16_t dosDate, const IntlSettings& settings) {
    if (dosDate == 0) return {};
    // The date part has room for 17 characters; a longer pattern stops there.
    constexpr std::size_t kMaxText = 17;
    const std::string& pattern = settings.datePattern;
    const DosDate date = DosDate::Unpack(dosDate);
    std::string text;
    int missingDigits = 0;
    for (std::size_t i = 0; i < pattern.size() && text.size() < kMaxText; ++i) {
        const char c = pattern[i];
        unsigned value;
        if (c == 'y' || c == 'Y') {
            value = static_cast<unsigned>(date.year % 100);
        } else if (c == 'd' || c == 'D') {
            value = static_cast<unsigned>(date.day);
        } else if (c == 'm' || c == 'M') {
            value = static_cast<unsigned>(date.month);
        } else {
            // Other characters are copied whole; one that no longer fits
            // ends the text rather than leaving half a UTF-8 sequence.
            const std::size_t step = Utf8CharacterStep(pattern, i);
            if (text.size() + step > kMaxText) break;
            text.append(pattern, i, step);
            // One less than the step, because the loop adds the last one itself.
            i += step - 1;
            continue;
        }
        const bool doubled = i + 1 < pattern.size() && pattern[i + 1] == c;
        if (value >= 10 || doubled) {
            text += static_cast<char>('0' + value / 10);
        } else {
            ++missingDigits;
        }
        if (text.size() < kMaxText) text += static_cast<char>('0' + value % 10);
        while (i + 1 < pattern.size() && pattern[i + 1] == c) ++i;
    }
    const std::string pad(2 * static_cast<std::size_t>(missingDigits), ' ');
    // The blanks go behind when the pattern begins with y, so the year stays at the left edge and
    // the column keeps its width.
    return !pattern.empty() && pattern.front() == 'y' ? text + pad : pad + text;
}

// Unlike a date of 0, a time of 0 is a real value, midnight, and is written out.
std::string FormatTime(uint16_t dosTime, const IntlSettings& settings) {
    const DosTime time = DosTime::Unpack(dosTime);
    int hour = time.hour;
    const int minute = time.minute;
    // Taken from the 24-hour value, before the next line folds the hour.
    const char suffix = hour < 12 ? 'a' : 'p';
    // Maps 0 to 12, 12 to 12 and 13 to 1.
    if (!settings.use24Hour) hour = (hour + 11) % 12 + 1;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d%c%02d", hour, settings.timeSeparator, minute);
    std::string text = buffer;
    if (!settings.use24Hour) text += suffix;
    // Two blanks replace the zero, the same measure FormatNumber uses for a digit: 13:05 on the
    // 12-hour clock becomes "  1:05p".
    if (!settings.leadingZero && text.front() == '0') text.replace(0, 1, "  ");
    return text;
}

// Returns true when the text fits and is left alone, false when it was shortened. Cuts fall on
// character boundaries only, so no UTF-8 sequence is split.
bool FitText(const TextMeasure& measure, std::string& text, int maxWidth) {
    if (measure(text) <= maxWidth) return true;
    // Byte offsets of the character boundaries: ends[n] is the end of the
    // first n characters.
    std::vector<std::size_t> ends{0};
    for (std::size_t pos = 0; pos < text.size();) {
        pos += Utf8CharacterStep(text, pos);
        ends.push_back(pos);
    }
    const std::size_t length = ends.size() - 1;
    // The width of n characters stands for n - 3 characters and the dots.
    std::size_t n = 3;
    // The whole text is known to be too wide, so the search starts one character shorter and stops
    // at the longest beginning that fits. The test for 0 keeps the unsigned length - 1 from
    // wrapping on an empty text.
    for (std::size_t candidate = length > 0 ? length - 1 : 0; candidate >= 4; --candidate) {
        if (measure(std::string_view(text).substr(0, ends[candidate])) <= maxWidth) {
            n = candidate;
            break;
        }
    }
    // If 7 characters fit, the first 4 and the dots are kept. If no beginning of 4 or more fits, n
    // is still 3 and only the dots remain, even where they are wider than maxWidth.
    text = text.substr(0, ends[n - 3]) + "...";
    return false;
}

}  // namespace ravlin
