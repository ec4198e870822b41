/*
 * Checks the JSON and CSV lines made from an EntryRecord byte for byte, with the ISO date both
 * use. Each appender adds one finished line to a string the caller owns, so a CSV text is built by
 * starting from CsvHeader and appending.
 */
#include "catalog/entry_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ravlin {
namespace {

// Year since 1980 from bit 9, month from bit 5, day in the low five bits: 1980-01-01 is 32 + 1 =
// 33.
uint16_t Dos(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// A _hex key follows its field only when the bytes are not valid UTF-8. In the last case just the
// catalog name has one: byte E9 is shown as the two bytes C3 A9, and the hex keeps the original.
TEST(EntryRecordTest, JsonHoldsUtf8AsTextAndOtherBytesAsShownTextAndHex) {
    struct Case {
        EntryRecord record;
        const char* json;
    } cases[] = {
        {{"usb0", "/m/a\n\"b\"\\", "a\n\"b\"\\", EntryType::File, 5, Dos(2024, 1, 5)},
         R"({"catalog":"usb0","path":"/m/a\n\"b\"\\","name":"a\n\"b\"\\","type":"file",)"
         R"("size":5,"date":"2024-01-05"})"},
        {{"DOCS", "D:\\DOCS\\R\xC9SUM\xC9.DOC", "R\xC9SUM\xC9.DOC", EntryType::File, 5000000000ull,
          0},
         "{\"catalog\":\"DOCS\",\"path\":\"D:\\\\DOCS\\\\R\xC3\x89SUM\xC3\x89.DOC\","
         "\"path_hex\":\"443a5c444f43535c52c953554dc92e444f43\","
         "\"name\":\"R\xC3\x89SUM\xC3\x89.DOC\",\"name_hex\":\"52c953554dc92e444f43\","
         "\"type\":\"file\",\"size\":5000000000,\"date\":null}"},
        {{"caf\xE9", "C:\\", "C:", EntryType::Directory, std::nullopt, 0},
         "{\"catalog\":\"caf\xC3\xA9\",\"catalog_hex\":\"636166e9\",\"path\":\"C:\\\\\","
         "\"name\":\"C:\",\"type\":\"dir\",\"size\":null,\"date\":null}"},
    };
    for (const Case& c : cases) {
        std::string line;
        AppendJsonRecord(c.record, line);
        EXPECT_EQ(line, std::string(c.json) + "\n");
        EXPECT_NO_THROW(nlohmann::json::parse(line));
    }
}

// A comma, quote or line break brings quotes around the field, and inner quotes are doubled. The
// three hex columns are always present, so every row has nine fields; in the last row only the
// path and name are filled.
TEST(EntryRecordTest, CsvQuotesOnlyWhatNeedsItAndKeepsTheHexColumnsLast) {
    std::string csv(CsvHeader());
    AppendCsvRecord({"T", "/r/a,b", "a,b", EntryType::File, 0, Dos(1997, 3, 7)}, csv);
    AppendCsvRecord({"T", "/r/\"q\"\n", "\"q\"\n", EntryType::File, 12, 0}, csv);
    AppendCsvRecord({"T", "/r/\xE9/", "\xE9", EntryType::Directory, std::nullopt, 0}, csv);
    EXPECT_EQ(csv,
              "catalog,path,name,type,size,date,catalog_hex,path_hex,name_hex\r\n"
              "T,\"/r/a,b\",\"a,b\",file,0,1997-03-07,,,\r\n"
              "T,\"/r/\"\"q\"\"\n\",\"\"\"q\"\"\n\",file,12,,,,\r\n"
              "T,/r/\xC3\xA9/,\xC3\xA9,dir,,,,2f722fe92f,e9\r\n");
}

TEST(EntryRecordTest, DatesAreIsoAndZeroIsNoDate) {
    EXPECT_EQ(IsoDate(Dos(1980, 1, 1)), "1980-01-01");
    EXPECT_EQ(IsoDate(Dos(2107, 12, 31)), "2107-12-31");
    EXPECT_EQ(IsoDate(0), "");
}

}  // namespace
}  // namespace ravlin
