/*
 * Moves whole files between disk and byte vectors, and turns vectors into hexadecimal text and
 * back. A test spells a file in hex, writes it, lets the engine work on it and compares texts, so
 * a mismatch prints readably. Each stream closes before its function returns, so the engine can
 * open the file at once.
 */
#include "engine/tests/persist_test_util.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "text/ascii.h"

namespace ravlin {

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::string full = File(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return full;
}

std::vector<std::uint8_t> TempDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char c : hex) {
        const int digit = HexDigitValue(static_cast<unsigned char>(c));
        // A skipped character leaves a pending high digit alone. For "4A 4C", 4 and A give 4 * 16
        // + 10 = 74.
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char piece[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(piece, sizeof piece, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += piece;
    }
    return text;
}

}  // namespace ravlin
