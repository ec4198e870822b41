#include "scan/catalog_stream.h"

#include <string_view>

namespace ravlin {

void CatalogStreamSink::Begin(const std::string& root) {
    names_.assign(root);
    nameEnds_.assign(1, static_cast<uint32_t>(names_.size()));
    parents_.assign(1, 0);
    files_.Clear();
    large_.clear();
    nextRow_ = 0;
    anyFiles_ = false;
}

void CatalogStreamSink::Directory(const ScannedDirectory& d) {
    // Rows come in order; the tree lists the files views in that order.
    ++nextRow_;
    for (int32_t k = 0; k < d.subdirectoryCount; ++k) {
        names_.append(d.subdirectories[k]);
        nameEnds_.push_back(static_cast<uint32_t>(names_.size()));
        parents_.push_back(d.row);
    }
    const uint32_t n = static_cast<uint32_t>(d.fileCount);
    files_.Number(n);
    if (n == 0) return;
    anyFiles_ = true;
    files_.Column(writer_.Strings(d.names, n));
    files_.Column(writer_.Integers(d.sizes, n));
    files_.Column(writer_.Integers(d.dates, n));
    if (d.anyLarge) large_.push_back({d.row, writer_.Integers(d.sizes2g, n)});
}

void CatalogStreamSink::Finish(const View& info) {
    const uint32_t rows = static_cast<uint32_t>(parents_.size());
    std::vector<std::string_view> names(rows);
    for (uint32_t r = 0, start = 0; r < rows; ++r) {
        names[r] = std::string_view(names_.data() + start, nameEnds_[r] - start);
        start = nameEnds_[r];
    }
    const bool withParent = rows > 1;
    const bool withLarge = !large_.empty();

    // Top-level views in the order a storage describes them: "dirs", "info".
    std::string structure = "dirs[name:S";
    if (withParent) structure += ",parent:I";
    if (anyFiles_)
        structure +=
            withLarge ? ",files[name:S,size:I,date:I,size2g:I]" : ",files[name:S,size:I,date:I]";
    structure += "],info[i:I,s:S]";

    TreeEntries tree;
    tree.Number(rows);
    tree.Column(writer_.Strings(names.data(), rows));
    names.clear();
    if (withParent) tree.Column(writer_.Integers(parents_.data(), rows));
    if (anyFiles_) {
        // Each files view as recorded, with its "size2g" column when the
        // structure has one (empty in directories without a large file).
        TreeEntryReader in(files_.Bytes().data(), files_.Size());
        std::size_t nextLarge = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t n = in.Number();
            tree.Number(n);
            if (n == 0) continue;
            for (int k = 0; k < 3; ++k) tree.Column(in.Column());
            if (!withLarge) continue;
            ColumnPlace size2g;
            if (nextLarge < large_.size() && large_[nextLarge].row == static_cast<int32_t>(r))
                size2g = large_[nextLarge++].place;
            tree.Column(size2g);
        }
    }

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
    tree.Number(infoRows);
    if (infoRows > 0) {
        tree.Column(writer_.Integers(numbers.data(), infoRows));
        tree.Column(writer_.Strings(textViews.data(), infoRows));
    }
    writer_.Finish(structure, tree.Bytes());
}

}  // namespace ravlin
