#!/usr/bin/env python3
"""Writes the hand-made seed files of the load_fuzz corpus.

Each seed is a small file in the engine's layout that reaches one corner of
the loader: both byte orders, the stream form, a continuation block, every
property type with a nested view, deep nesting, and a few damaged files
(positions past the end, overlapping columns, absurd row counts). The
fixture catalogs are copied in beside them. Run from the repository root:
    python3 fuzz/make_seeds.py
"""
import os
import shutil
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "load_fuzz")


def varint(value):
    value &= 0xFFFFFFFF
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(value & 0x7F)
        value >>= 7
    groups.reverse()
    groups[-1] |= 0x80
    return bytes(groups)


def header(tree, mark=b"JL"):
    return mark + b"\x1a\x80" + struct.pack("<I", tree)


class RandomAccess:
    """Column blocks laid out after the header, then one tree block."""

    def __init__(self, mark=b"JL"):
        self.mark = mark
        self.body = bytearray()

    def column(self, data):
        if not data:
            return varint(0)
        position = 8 + len(self.body)
        self.body += data
        return varint(len(data)) + varint(position)

    def finish(self, text, entries):
        tree = 8 + len(self.body)
        return (header(tree, self.mark) + bytes(self.body) + varint(0) + varint(len(text)) +
                text + entries)


def stream_column(data):
    return varint(len(data)) + bytes(data)


def all_types(column):
    """t[i:I,f:F,d:D,s:S,b:B,v[x:I]] with two rows; `column` encodes one column."""
    text = b"t[i:I,f:F,d:D,s:S,b:B,v[x:I]]"
    entries = varint(2)
    entries += column(struct.pack("<ii", 7, -100000))
    entries += column(struct.pack("<ff", 1.5, -0.25))
    entries += column(struct.pack("<dd", 3.25, 1e300))
    entries += column(b"hi\0yo\0")
    entries += column(bytes([2, 3])) + column(b"\x01\x02abc")
    entries += varint(1) + column(bytes([7]))  # row 0: one nested row, x = 7
    entries += varint(0)  # row 1: no nested rows
    return text, entries


def seeds():
    out = {}
    # The 43-byte example: cats[name:S,size:I] with (a, 1) and (bc, 300).
    f = RandomAccess()
    entries = varint(2) + f.column(b"a\0bc\0") + f.column(bytes([1, 0, 0x2C, 1]))
    out["worked_example"] = f.finish(b"cats[name:S,size:I]", entries)

    f = RandomAccess(b"LJ")
    entries = varint(2) + f.column(b"a\0bc\0") + f.column(bytes([0, 1, 1, 0x2C]))
    out["big_endian"] = f.finish(b"cats[name:S,size:I]", entries)

    # The tree's entries in a second block reached through the continuation list.
    text = b"cats[name:S,size:I]"
    body = b"a\0bc\0" + bytes([1, 0, 0x2C, 1])
    tree = 8 + len(body)
    first = varint(0) + varint(len(text)) + text
    second_at = tree + len(varint(99)) + len(first) + 1
    first = varint(second_at) + first + b"\x00"  # a spare byte before the second block
    second = varint(2) + varint(5) + varint(8) + varint(4) + varint(13)
    out["continuation"] = header(tree) + body + first + second

    f = RandomAccess()
    text, entries = all_types(f.column)
    out["all_types"] = f.finish(text, entries)

    text, entries = all_types(stream_column)
    out["all_types_stream"] = header(0) + varint(0) + varint(len(text)) + text + entries

    out["header_only_stream"] = header(0)
    out["empty_views"] = (header(8) + varint(0) + varint(len(b"a[x:I],b[y:S]")) +
                          b"a[x:I],b[y:S]" + varint(0) + varint(0))
    out["not_a_file"] = b"this is not a catalog\n"

    # Forty levels of nested views, one row each, an integer at the bottom.
    depth = 40
    text = b"".join(b"n%d[" % i for i in range(depth)) + b"x:I" + b"]" * depth
    body = bytes([5])
    out["deep_nesting"] = (header(8 + len(body)) + body + varint(0) + varint(len(text)) + text +
                           varint(1) * depth + varint(1) + varint(8))

    # Damaged files.
    f = RandomAccess()
    entries = varint(2) + varint(5) + varint(5000) + f.column(bytes([1, 0, 0x2C, 1]))
    out["column_past_end"] = f.finish(b"cats[name:S,size:I]", entries)
    out["tree_past_end"] = header(0x10000) + b"\0" * 8
    f = RandomAccess()
    entries = varint(2) + f.column(b"a\0bc\0") + varint(5) + varint(8)
    out["overlapping_columns"] = f.finish(b"cats[name:S,size:I]", entries)
    out["huge_row_count"] = (header(8) + varint(0) + varint(6) + b"a[x:I]" + varint(0x7FFFFFFF) +
                             varint(0))
    out["text_past_end"] = header(8) + varint(0) + varint(0xFFFFFFF0) + b"a[x:I]"
    out["unclosed_text"] = (header(8) + varint(0) + varint(12) + b"a[b[c{d[e:I," + varint(1) +
                            varint(1) + varint(1) + varint(0) + varint(0))

    # Nesting past what the loader accepts.
    depth = 70
    text = b"".join(b"n%d[" % i for i in range(depth)) + b"x:I" + b"]" * depth
    out["too_deep"] = header(8) + varint(0) + varint(len(text)) + text + varint(1) * depth + varint(0)

    # A structure text nested far deeper than any stack would take by recursion.
    depth = 20000
    text = b"a[" * depth + b"x:I" + b"]" * depth
    out["deep_text"] = header(8) + varint(0) + varint(len(text)) + text + varint(1) * depth + varint(0)
    # The same text over a view without rows: nothing nested is ever loaded.
    out["deep_text_no_rows"] = header(8) + varint(0) + varint(len(text)) + text + varint(0)

    # A group without children: its structure must keep its braces through a
    # commit, or the group reads back as a field of its own.
    text = b"t[g{},x:I]"
    out["regress_commit_empty_group"] = (header(9) + bytes([5]) + varint(0) + varint(len(text)) +
                                         text + varint(1) + varint(1) + varint(8))
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    fixtures = os.path.join(os.path.dirname(OUT), "..", "..", "testdata", "fixtures")
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".rvc") or name == "ravlin.dat":
            shutil.copyfile(os.path.join(fixtures, name),
                            os.path.join(OUT, "fixture_" + name.replace(".", "_")))


if __name__ == "__main__":
    main()
