// Mount table parsing and lookup (see mount_table.h).
#include "platform/posix/mount_table.h"

#include <fstream>
#include <sstream>

namespace ravlin {

std::string DecodeMountField(std::string_view field) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound on i + 3 keeps the digit reads inside the field; a cut-off escape such as
        // "\04" at its end is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511, more than a byte holds, so from "\400" upwards the
            // backslash and its digits are copied literally.
            if (value < 256) {
                out += static_cast<char>(value);
                // Skips the three digits; the loop's own increment steps past the backslash.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
    std::vector<MountEntry> table;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;

        std::vector<std::string_view> fields;
        for (std::size_t pos = 0; pos < line.size();) {
            const std::size_t next = line.find(' ', pos);
            const std::size_t stop = next == std::string_view::npos ? line.size() : next;
            // Fields are split before they are decoded, so an escaped blank in a path cannot break
            // it in two. Repeated blanks yield no empty field, which would shift the indexes used
            // below.
            if (stop > pos) fields.push_back(line.substr(pos, stop - pos));
            pos = stop + 1;
        }
        // id parent major:minor root mount-point options [optional...] - type source super
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // The number of optional fields varies, so the fields after the "-" are found relative to
        // it. Without a "-" the search stops at fields.size() or beyond, and the line is skipped
        // here too.
        if (fields.size() < 6 || separator + 3 > fields.size()) continue;

        MountEntry entry;
        const std::string_view device = fields[2];
        const std::size_t colon = device.find(':');
        if (colon == std::string_view::npos) continue;
        try {
            entry.major = static_cast<unsigned>(std::stoul(std::string(device.substr(0, colon))));
            entry.minor = static_cast<unsigned>(std::stoul(std::string(device.substr(colon + 1))));
        } catch (const std::exception&) {
            // std::stoul throws when there is no number or it is out of range; either drops just
            // this line, and parsing goes on with the next.
            continue;
        }
        entry.root = DecodeMountField(fields[3]);
        entry.mountPoint = DecodeMountField(fields[4]);
        entry.mountOptions = std::string(fields[5]);
        entry.fileSystem = DecodeMountField(fields[separator + 1]);
        entry.source = DecodeMountField(fields[separator + 2]);
        // The super options may be absent; the entry then keeps an empty string.
        if (separator + 3 < fields.size()) entry.superOptions = std::string(fields[separator + 3]);
        if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') continue;
        table.push_back(std::move(entry));
    }
    return table;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseMountTable(text.str());
}

namespace {

std::string_view WithoutTrailingSlash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

// The result points into table, so it is valid only while the vector lives and is not changed.
const MountEntry* FindMount(const std::vector<MountEntry>& table, std::string_view path) {
    const MountEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const MountEntry& entry : table) {
        const std::string_view point = WithoutTrailingSlash(entry.mountPoint);
        // "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not "/mnt/ab". The root needs its own case,
        // because in "/usr" the character after the prefix "/" is "u", not a slash.
        const bool holds = point == "/" ? path.starts_with('/')
                                        : path.starts_with(point) && (path.size() == point.size() ||
                                                                      path[point.size()] == '/');
        // The >= lets a later entry of equal length win, which relies on the table keeping the
        // order of the lines.
        if (holds && (best == nullptr || point.size() >= bestLength)) {
            best = &entry;
            bestLength = point.size();
        }
    }
    return best;
}

bool HasMountOption(std::string_view options, std::string_view option) {
    const bool prefix = option.ends_with('=');
    for (std::size_t pos = 0; pos <= options.size();) {
        std::size_t end = options.find(',', pos);
        if (end == std::string_view::npos) end = options.size();
        const std::string_view item = options.substr(pos, end - pos);
        // In "rw,uid=1000" the option "uid=" matches by prefix, while "uid" does not, since
        // without the "=" the whole item must be equal.
        if (prefix ? item.starts_with(option) : item == option) return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace ravlin
