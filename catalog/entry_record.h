// The one record of a file or directory wherever one is printed as data
// for scripts: `find --json`, `ls --json`, and the export as JSON Lines or
// CSV. doc/output-formats.md describes it for users.
//
// Fields, in this order: "catalog", "path", "name", "type" ("file" or
// "dir"), "size" (bytes, or null), "date" (YYYY-MM-DD, or null for no
// date). Names are exact bytes: text that is valid UTF-8 is written as it
// is; otherwise the text field holds the displayed form (decoded as
// Windows-1252) and a field named after it with "_hex" added
// ("catalog_hex", "path_hex", "name_hex"), right after it, holds the bytes
// in lower-case hexadecimal, so that the bytes always come back. CSV has
// the three hex columns last, always, empty for UTF-8 text.
//
// JSON is written by nlohmann-json, which does the escaping. Pure
// functions over the record's bytes; safe on any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ravlin {

enum class EntryType { File, Directory };

struct EntryRecord {
    std::string_view catalog;  // the catalog's name (its file name without ".rvc")
    std::string_view path;     // the full path; a directory's ends with its separator
    std::string_view name;     // the last component (the root directory: the root as recorded)
    EntryType type = EntryType::File;
    std::optional<uint64_t> size;  // bytes; for a directory, when given, the files below
    uint16_t date = 0;             // DOS date; 0: no date
};

// A DOS date as YYYY-MM-DD; the empty text for 0.
std::string IsoDate(uint16_t date);

// The bytes as lower-case hexadecimal, two digits each.
std::string HexBytes(std::string_view bytes);

// Sets object[key] to the text of bytes as the record does: the bytes
// themselves when they are valid UTF-8, else their displayed form, with
// object[key + "_hex"] holding the bytes.
void PutText(nlohmann::ordered_json& object, const char* key, std::string_view bytes);

// A number added after the record's fields, such as ls's totals.
struct JsonFigure {
    const char* key;
    uint64_t value;
};

// Appends the record as one JSON Lines row (ended by LF) to out, with the
// figures after its fields.
void AppendJsonRecord(const EntryRecord& record, std::string& out,
                      std::initializer_list<JsonFigure> figures = {});

// The CSV header row and one CSV row of a record (RFC 4180: fields with a
// comma, a quote, CR or LF quoted, quotes doubled, rows ended by CR LF).
std::string_view CsvHeader();
void AppendCsvRecord(const EntryRecord& record, std::string& out);

}  // namespace ravlin
