// The export of a catalog for ncdu. See ncdu_export.h.
#include "catalog/ncdu_export.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/posix/dos_date.h"

namespace ravlin {

void AppendNcduString(std::string_view text, std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the "below 0x20"
        // test; unsigned, they reach the last branch unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7F) {
            // ncdu takes DEL only escaped, as it writes it itself.
            out.append("\\u00");
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

bool WriteNcduExport(const OpenCatalog& catalog, int64_t timestamp, std::FILE* out) {
    const CatalogProperties& p = Props();
    const View& dirs = catalog.Dirs();
    std::string text =
        "[1,2,{\"progname\":\"ravlin\",\"timestamp\":" + std::to_string(timestamp) + "}";
    bool ok = true;
    auto flush = [&] {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
            ok = false;
        text.clear();
    };
    // The directories open in the output, each with its next child.
    struct Open {
        int32_t d;
        std::size_t next;
    };
    std::vector<Open> open;
    // Each date's midnight once: mktime consults the time-zone file on
    // every call.
    std::vector<int64_t> midnights;
    auto midnight = [&midnights](uint16_t date) {
        // One slot for each 16-bit date, allocated at the first dated file; INT64_MIN marks a slot
        // not yet computed.
        if (midnights.empty()) midnights.assign(65536, INT64_MIN);
        int64_t& seconds = midnights[date];
        if (seconds == INT64_MIN) seconds = DosDateToLocalTime(date, 0);
        return seconds;
    };
    // Writes a directory's own object and its files but leaves its array open, so that the
    // subdirectories land inside it; the loop below writes the closing bracket.
    auto begin = [&](int32_t d) {
        text += ",\n[{\"name\":";
        AppendNcduString(p.name(dirs[d]).GetString(), text);
        text += '}';
        const View files = p.files(dirs[d]).GetView();
        const int32_t count = files.GetSize();
        for (int32_t f = 0; f < count; ++f) {
            const Row file = files[f];
            text += ",\n{\"name\":";
            AppendNcduString(p.name(file).GetString(), text);
            const std::string size = std::to_string(FullFileSize(file));
            text += ",\"asize\":" + size + ",\"dsize\":" + size;
            const auto date = static_cast<uint16_t>(p.date(file).GetInt());
            if (date != 0) text += ",\"mtime\":" + std::to_string(midnight(date));
            text += '}';
            if (text.size() > 65536) flush();
        }
        open.push_back({d, 0});
    };
    if (dirs.GetSize() > 0) {
        begin(0);
    } else {
        // Without directory rows the stack stays empty and the loop never runs, so this root is
        // closed on the spot.
        text += ",\n[{\"name\":\"\"}";
        text += ']';
    }
    while (!open.empty() && ok) {
        Open& top = open.back();
        const std::span<const int32_t> children = catalog.ChildDirectories(top.d);
        if (top.next < children.size()) {
            // The child is read and next advanced before begin runs. Its push_back may move the
            // stack's storage, so top must not be used after this call.
            begin(children[top.next++]);
        } else {
            text += ']';
            open.pop_back();
        }
        // The check in begin runs only per file; this one covers long runs of directories without
        // files.
        if (text.size() > 65536) flush();
    }
    // Closes the outermost array, opened with "[1,2,". After a failed write inner arrays may
    // remain unclosed, and the result is false.
    text += "]\n";
    flush();
    if (std::fflush(out) != 0) ok = false;
    return ok && !std::ferror(out);
}

}  // namespace ravlin
