// The record of a file or directory as JSON and CSV. See entry_record.h.
#include "catalog/entry_record.h"

#include <nlohmann/json.hpp>

#include "platform/posix/names.h"
#include "platform/posix/utf8.h"
#include "text/dos_date.h"

namespace ravlin {

namespace {

const char* TypeName(EntryType type) {
    return type == EntryType::Directory ? "dir" : "file";
}

// One CSV field: quoted when it holds a comma, a quote, CR or LF.
void AppendCsvField(std::string_view text, std::string& out) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Appends text as a JSON string, escaped by nlohmann-json (text must be
// valid UTF-8). The value is reused so that its buffer is too.
void AppendJsonString(std::string_view text, std::string& out) {
    thread_local nlohmann::json value = std::string();
    value.get_ref<std::string&>().assign(text);
    out += value.dump();
}

// "key":text, or for bytes that are not UTF-8 "key":shown,"key_hex":"hex".
void AppendTextField(const char* key, std::string_view bytes, std::string& out) {
    out += '"';
    out += key;
    out += "\":";
    if (IsValidUtf8(bytes)) {
        AppendJsonString(bytes, out);
        return;
    }
    AppendJsonString(DecodeName(bytes), out);
    out += ",\"";
    out += key;
    out += "_hex\":\"";
    out += HexBytes(bytes);
    out += '"';
}

}  // namespace

std::string IsoDate(uint16_t date) {
    if (date == 0) return std::string();
    const DosDate d = DosDate::Unpack(date);
    // Digit by digit: printf would look up the locale for every row.
    char text[10] = {
        static_cast<char>('0' + d.year / 1000),
        static_cast<char>('0' + d.year / 100 % 10),
        static_cast<char>('0' + d.year / 10 % 10),
        static_cast<char>('0' + d.year % 10),
        '-',
        static_cast<char>('0' + d.month / 10),
        static_cast<char>('0' + d.month % 10),
        '-',
        static_cast<char>('0' + d.day / 10),
        static_cast<char>('0' + d.day % 10),
    };
    return std::string(text, sizeof text);
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

void PutText(nlohmann::ordered_json& object, const char* key, std::string_view bytes) {
    if (IsValidUtf8(bytes)) {
        object[key] = bytes;
        return;
    }
    object[key] = DecodeName(bytes);
    object[std::string(key) + "_hex"] = HexBytes(bytes);
}

void AppendJsonRecord(const EntryRecord& record, std::string& out,
                      std::initializer_list<JsonFigure> figures) {
    // The frame of constant keys is written here; every text value goes
    // through nlohmann-json's escaping. A record is written without
    // building a JSON object, which would cost a dozen allocations a row.
    out += '{';
    AppendTextField("catalog", record.catalog, out);
    out += ',';
    AppendTextField("path", record.path, out);
    out += ',';
    AppendTextField("name", record.name, out);
    out += ",\"type\":\"";
    out += TypeName(record.type);
    out += "\",\"size\":";
    out += record.size ? std::to_string(*record.size) : std::string("null");
    out += ",\"date\":";
    if (record.date != 0) {
        out += '"';
        out += IsoDate(record.date);
        out += '"';
    } else {
        out += "null";
    }
    for (const JsonFigure& figure : figures) {
        out += ",\"";
        out += figure.key;
        out += "\":";
        out += std::to_string(figure.value);
    }
    out += "}\n";
}

std::string_view CsvHeader() {
    return "catalog,path,name,type,size,date,catalog_hex,path_hex,name_hex\r\n";
}

void AppendCsvRecord(const EntryRecord& record, std::string& out) {
    const std::string_view texts[] = {record.catalog, record.path, record.name};
    bool utf8[3];
    for (int i = 0; i < 3; ++i) {
        utf8[i] = IsValidUtf8(texts[i]);
        AppendCsvField(utf8[i] ? texts[i] : std::string_view(DecodeName(texts[i])), out);
        out += ',';
    }
    out += TypeName(record.type);
    out += ',';
    if (record.size) out += std::to_string(*record.size);
    out += ',';
    out += IsoDate(record.date);
    for (int i = 0; i < 3; ++i) {
        out += ',';
        if (!utf8[i]) out += HexBytes(texts[i]);
    }
    out += "\r\n";
}

}  // namespace ravlin
