// The bytes of whole columns, made from plain arrays of values.
//
// These are the encoders of the integer and string formats for a column
// filled in one step: the result is byte for byte what a commit writes for
// a column whose rows were set one by one to the same values. The formats
// use them when a whole column is filled at once (View::SetInts,
// View::SetStrings), and the stream writer (engine/stream_writer.h) uses
// them for columns that go straight to a file without a table in memory.
//
// - Integers take the smallest width that holds every value (0, 1, 2, 4,
//   8, 16 or 32 bits), packed from the low bit of each byte up for widths
//   below 8, in the file's byte order for 16 and 32; the few sizes that
//   would be ambiguous for one to four rows are padded (engine/int_codec.h).
// - Strings are each row's characters followed by a zero byte; empty rows
//   at the end are not stored, and the last stored row has no zero byte. A
//   value ends at its first zero byte, as a row stores it.
//
// No errors beyond running out of memory. Threading: pure functions, safe
// on any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ravlin {

// The width a column of these values has after a commit.
int IntegerColumnWidth(const int32_t* values, uint32_t n);

// Replaces out with the bytes of an integer column of the n values; big
// endian selects the byte order of a file marked "LJ".
void EncodeIntegers(const int32_t* values, uint32_t n, bool bigEndian, std::vector<uint8_t>& out);

// Replaces out with the bytes of a string column of the n values. The total must stay below 4 GiB:
// callers check StringColumnSize first.
void EncodeStrings(const std::string_view* values, uint32_t n, std::vector<uint8_t>& out);

// The size EncodeStrings gives, as 64 bits so that an oversized column can
// be refused.
uint64_t StringColumnSize(const std::string_view* values, uint32_t n);

}  // namespace ravlin
