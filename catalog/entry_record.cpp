// The record of a file or directory as JSON and CSV. See entry_record.h.
#include "catalog/entry_record.h"

#include <cstdio>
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

}  // namespace

std::string IsoDate(uint16_t date) {
    if (date == 0) return std::string();
    const DosDate d = DosDate::Unpack(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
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

nlohmann::ordered_json RecordObject(const EntryRecord& record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    PutText(object, "catalog", record.catalog);
    PutText(object, "path", record.path);
    PutText(object, "name", record.name);
    object["type"] = TypeName(record.type);
    if (record.size)
        object["size"] = *record.size;
    else
        object["size"] = nullptr;
    if (record.date != 0)
        object["date"] = IsoDate(record.date);
    else
        object["date"] = nullptr;
    return object;
}

void AppendJsonRecord(const EntryRecord& record, std::string& out) {
    out += RecordObject(record).dump();
    out += '\n';
}

std::string_view CsvHeader() {
    return "catalog,path,name,type,size,date,catalog_hex,path_hex,name_hex\r\n";
}

void AppendCsvRecord(const EntryRecord& record, std::string& out) {
    const std::string_view texts[] = {record.catalog, record.path, record.name};
    for (std::string_view text : texts) {
        AppendCsvField(DecodeName(text), out);
        out += ',';
    }
    out += TypeName(record.type);
    out += ',';
    if (record.size) out += std::to_string(*record.size);
    out += ',';
    out += IsoDate(record.date);
    for (std::string_view text : texts) {
        out += ',';
        if (!IsValidUtf8(text)) out += HexBytes(text);
    }
    out += "\r\n";
}

}  // namespace ravlin
