// CSV and JSON Lines exports. See record_export.h.
#include "catalog/record_export.h"

#include <string>

#include "catalog/entry_record.h"
#include "catalog/export.h"

namespace ravlin {

// Walks the catalog in listing order and turns each directory, then its files, into record text in
// one buffer, which is written to out in chunks and once more at the end. A failed or short write
// clears ok, which nothing sets back, so the result covers the whole run. The stream stays open
// and remains the caller's to close.
bool WriteRecords(const OpenCatalog& catalog, std::string_view catalogName, RecordFormat format,
                  std::FILE* out) {
    const CatalogProperties& p = Props();
    const View& dirs = catalog.Dirs();
    const DirTotals& totals = catalog.Totals();
    const auto append = [format](const EntryRecord& record, std::string& rows) {
        if (format == RecordFormat::Csv)
            AppendCsvRecord(record, rows);
        else
            AppendJsonRecord(record, rows);
    };
    std::string text(format == RecordFormat::Csv ? CsvHeader() : std::string_view());
    bool ok = true;
    auto flush = [&] {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
            ok = false;
        text.clear();
    };
    std::string path;
    ForEachDirectoryInListingOrder(catalog, [&](int32_t d) {
        const std::string directoryPath = catalog.DirectoryPath(d);
        append({catalogName, directoryPath, p.name(dirs[d]).GetString(), EntryType::Directory,
                totals.bytes[d], totals.newestDate[d]},
               text);
        const View files = p.files(dirs[d]).GetView();
        const int32_t count = files.GetSize();
        for (int32_t f = 0; f < count; ++f) {
            const Row file = files[f];
            const std::string name = p.name(file).GetString();
            path.assign(directoryPath).append(name);
            append({catalogName, path, name, EntryType::File, FullFileSize(file),
                    static_cast<uint16_t>(p.date(file).GetInt())},
                   text);
            // Tested only after a whole record has been appended, so a chunk ends on a record
            // boundary and may run past 65536 bytes.
            if (text.size() > 65536) flush();
        }
        return ok;
    });
    flush();
    // fwrite may have done no more than fill the stdio buffer, so a full disk can first show here.
    if (std::fflush(out) != 0) ok = false;
    return ok && !std::ferror(out);
}

}  // namespace ravlin
