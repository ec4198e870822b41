/*
 * Writes the open catalog's listing to a path picked in a save dialog. The path stays in the file
 * system's own bytes from the dialog to the file writer, and is turned into UTF-8 only for
 * messages. ReplaceFileWith supplies the FILE that WriteListing fills, and a FileException ends in
 * a message box and a false result.
 */
#include "desktop/export_command.h"

#include <QDir>
#include <QFile>

#include "catalog/catalog.h"
#include "catalog/export.h"
#include "platform/posix/file_replacement.h"
#include "platform/qt/controls.h"
#include "platform/qt/modal.h"
#include "text/path.h"

namespace ravlin {
namespace {

constexpr const char* kCaption = "Export";

// A path as the file system's bytes, shown as text.
std::string Shown(const std::string& path) {
    return QFile::decodeName(path.c_str()).toUtf8().toStdString();
}

// What went wrong, without the file name the message already gives.
std::string ReasonOf(const FileException& error) {
    // For the file "a.txt", the text "a.txt: No space left" becomes "No space left"; a text
    // without that prefix is kept whole.
    std::string reason = error.what();
    const std::string prefix = error.fileName() + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    return Shown(reason);
}

}  // namespace

bool ExportCatalogListing(QWidget* owner, const OpenCatalog& catalog, const std::string& title) {
    const std::string name = CatalogBaseName(catalog.FileName());
    const std::string start =
        JoinPath(QFile::encodeName(QDir::currentPath()).toStdString(), name + ".txt");
    const std::string path = ChooseSaveFile(owner, kCaption, start, "", "txt");
    if (path.empty()) return false;

    try {
        // Scoped to the try block, so it is destroyed before the handler opens its message box.
        WaitCursor wait;
        ReplaceFileWith(path, [&](std::FILE* out) { return WriteListing(catalog, title, out); });
        return true;
    } catch (const FileException& error) {
        ShowMessage(
            owner,
            "The listing could not be written to " + Shown(path) + ": " + ReasonOf(error) + ".",
            kCaption, MessageKind::kError);
    }
    return false;
}

}  // namespace ravlin
