#include "scan/catalog_stream.h"

#include <string_view>

namespace ravlin {

void CatalogStreamSink::Begin(const std::string& root) {
    names_.assign(root);
    names_.push_back('\0');
    parents_.assign(1, 0);
    files_.Clear();
    large_.clear();
    nextRow_ = 0;
    anyFiles_ = false;
}

void CatalogStreamSink::Directory(const ScannedDirectory& d) {
    Record(d, WriteFiles(d));
}

WrittenFiles CatalogStreamSink::WriteFiles(const ScannedDirectory& d) {
    WrittenFiles written;
    written.count = static_cast<uint32_t>(d.fileCount);
    if (written.count == 0) return written;
    written.name = writer_.Strings(d.names, written.count);
    written.size = writer_.Integers(d.sizes, written.count);
    written.date = writer_.Integers(d.dates, written.count);
    written.anyLarge = d.anyLarge;
    if (d.anyLarge) written.size2g = writer_.Integers(d.sizes2g, written.count);
    return written;
}

void CatalogStreamSink::Record(const ScannedDirectory& d, const WrittenFiles& files) {
    // Rows come in order; the tree lists the files views in that order.
    ++nextRow_;
    for (int32_t k = 0; k < d.subdirectoryCount; ++k) {
        names_.append(d.subdirectories[k]);
        names_.push_back('\0');
        parents_.push_back(d.row);
    }
    files_.Number(files.count);
    if (files.count == 0) return;
    anyFiles_ = true;
    files_.Column(files.name);
    files_.Column(files.size);
    files_.Column(files.date);
    if (files.anyLarge) large_.push_back({d.row, files.size2g});
}

void CatalogStreamSink::Finish(const View& info) {
    const uint32_t rows = static_cast<uint32_t>(parents_.size());
    const bool withParent = rows > 1;
    const bool withLarge = !large_.empty();

    // Top-level views in the order a storage describes them: "dirs", "info".
    std::string structure = "dirs[name:S";
    if (withParent) structure += ",parent:I";
    if (anyFiles_)
        structure +=
            withLarge ? ",files[name:S,size:I,date:I,size2g:I]" : ",files[name:S,size:I,date:I]";
    structure += "],info[i:I,s:S]";

    // The columns first, then the tree. The names are kept as the string
    // column holds them: each followed by a zero byte, except the last.
    // No name is empty (only the root's could be, and then it is the only
    // one or followed by others), so no empty rows end the column.
    TreeEntries dirs;
    dirs.Number(rows);
    const auto* names = reinterpret_cast<const uint8_t*>(names_.data());
    const std::size_t namesSize = names_.size() - 1;
    dirs.Column(writer_.Raw(names, static_cast<uint32_t>(namesSize)));
    std::string().swap(names_);
    if (withParent) dirs.Column(writer_.Integers(parents_.data(), rows));
    std::vector<int32_t>().swap(parents_);

    static const IntProperty i("i");
    static const StringProperty s("s");
    const uint32_t infoRows = static_cast<uint32_t>(info.GetSize());
    std::vector<int32_t> numbers(infoRows);
    std::vector<std::string> texts(infoRows);
    std::vector<std::string_view> textViews(infoRows);
    for (uint32_t r = 0; r < infoRows; ++r) {
        numbers[r] = i(info[static_cast<int32_t>(r)]).GetInt();
        texts[r] = s(info[static_cast<int32_t>(r)]).GetString();
        textViews[r] = texts[r];
    }
    TreeEntries infoEntries;
    infoEntries.Number(infoRows);
    if (infoRows > 0) {
        infoEntries.Column(writer_.Integers(numbers.data(), infoRows));
        infoEntries.Column(writer_.Strings(textViews.data(), infoRows));
    }

    writer_.BeginTree(structure);
    writer_.TreeBytes(dirs.Bytes().data(), dirs.Size());
    if (anyFiles_ && !withLarge) {
        writer_.TreeBytes(files_.Bytes().data(), files_.Size());
    } else if (anyFiles_) {
        // Each files view as recorded, with its "size2g" column (empty in
        // directories without a large file), written on in pieces.
        TreeEntryReader in(files_.Bytes().data(), files_.Size());
        TreeEntries piece;
        std::size_t nextLarge = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t n = in.Number();
            piece.Number(n);
            if (n != 0) {
                for (int k = 0; k < 3; ++k) piece.Column(in.Column());
                ColumnPlace size2g;
                if (nextLarge < large_.size() && large_[nextLarge].row == static_cast<int32_t>(r))
                    size2g = large_[nextLarge++].place;
                piece.Column(size2g);
            }
            if (piece.Size() >= 64 * 1024) {
                writer_.TreeBytes(piece.Bytes().data(), piece.Size());
                piece.Clear();
            }
        }
        writer_.TreeBytes(piece.Bytes().data(), piece.Size());
    }
    writer_.TreeBytes(infoEntries.Bytes().data(), infoEntries.Size());
    writer_.Finish();
}

}  // namespace ravlin
