/*
 * Loads a whole storage file into memory and takes it apart by its tree alone. ColumnsOf checks
 * the first bytes, follows the tree offset and reads the structure text, which ParseFields turns
 * into nested fields. Walk then follows those fields while one shared Reader moves forward through
 * the tree. The numbers there carry no labels, so they must be consumed in exactly the order of
 * the structure text.
 */
#include "scan/tests/catalog_columns.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ravlin::test {

namespace {

struct Field {
    char type = 0;              // 'V' for a nested view
    std::vector<Field> fields;  // of a nested view
};

// Parses "name:S,sub[...],..." up to the closing bracket or the end.
std::vector<Field> ParseFields(const std::string& text, std::size_t& at) {
    std::vector<Field> fields;
    while (at < text.size() && text[at] != ']') {
        Field field;
        while (at < text.size() && text[at] != ':' && text[at] != '[') ++at;
        if (text[at] == '[') {
            ++at;
            field.type = 'V';
            // The nested call stops on the closing bracket without consuming it, so that the
            // caller can step over it.
            field.fields = ParseFields(text, at);
            ++at;  // ]
        } else {
            ++at;  // :
            field.type = text[at++];
        }
        fields.push_back(field);
        if (at < text.size() && text[at] == ',') ++at;
    }
    return fields;
}

class Reader {
  public:
    Reader(const std::string& bytes, std::size_t at) : bytes_(bytes), at_(at) {}
    // Seven bits per byte, highest first; the byte with bit 7 set is the last. For 0x02 0xAC,
    // value is 2, then 2 * 128 + 172 = 428, less the marker's 128: 300.
    uint32_t Number() {
        uint32_t value = 0;
        for (;;) {
            if (at_ >= bytes_.size()) throw std::runtime_error("the tree ends early");
            const uint8_t byte = static_cast<uint8_t>(bytes_[at_++]);
            value = value * 128 + byte;
            if (byte & 0x80) return value - 128;
        }
    }
    std::string Text(std::size_t n) {
        std::string text = bytes_.substr(at_, n);
        at_ += n;
        return text;
    }

  private:
    const std::string& bytes_;
    std::size_t at_;
};

void Walk(Reader& in, const std::string& bytes, const std::vector<Field>& fields, uint32_t rows,
          FileColumns& out) {
    for (const Field& field : fields) {
        if (field.type == 'V') {
            for (uint32_t r = 0; r < rows; ++r) {
                const uint32_t n = in.Number();
                out.rowCounts.push_back(n);
                if (n != 0) Walk(in, bytes, field.fields, n, out);
            }
            continue;
        }
        // A 'B' field has two columns in the tree, each with its own size and position.
        for (int k = 0; k < (field.type == 'B' ? 2 : 1); ++k) {
            const uint32_t size = in.Number();
            // An empty column has no position after its size; reading one would shift every later
            // number.
            if (size == 0) {
                out.columns.emplace_back();
                continue;
            }
            const uint32_t position = in.Number();
            out.columns.push_back(bytes.substr(position, size));
        }
    }
}

}  // namespace

FileColumns ColumnsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    FileColumns out;
    if (bytes.size() < 8 || bytes[0] != 'J' || bytes[1] != 'L') return out;
    // The offset is little-endian: bytes 00 01 00 00 give 256.
    uint32_t tree = 0;
    for (int k = 0; k < 4; ++k)
        tree |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 + k])) << (8 * k);
    if (tree == 0) return out;
    Reader in(bytes, tree);
    if (in.Number() != 0) throw std::runtime_error("continuations are not expected here");
    out.structure = in.Text(in.Number());
    std::size_t at = 0;
    const std::vector<Field> views = ParseFields(out.structure, at);
    for (const Field& view : views) {
        const uint32_t n = in.Number();
        out.rowCounts.push_back(n);
        if (n != 0) Walk(in, bytes, view.fields, n, out);
    }
    return out;
}

}  // namespace ravlin::test
