#include "desktop/export_command.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/export.h"
#include "platform/qt/controls.h"
#include "platform/qt/modal.h"

namespace ravlin {
namespace {

constexpr const char* kCaption = "Export";

// A path as the file system's bytes, shown as text.
std::string Shown(const std::string& path) {
    return QFile::decodeName(path.c_str()).toUtf8().toStdString();
}

}  // namespace

bool ExportCatalogListing(QWidget* owner, const OpenCatalog& catalog, const std::string& title) {
    const std::string name = CatalogBaseName(catalog.FileName());
    const std::string start =
        QFile::encodeName(QDir::currentPath()).toStdString() + "/" + name + ".txt";
    const std::string path = ChooseSaveFile(owner, kCaption, start, "", "txt");
    if (path.empty()) return false;

    int error = 0;
    {
        WaitCursor wait;
        std::FILE* out = std::fopen(path.c_str(), "w");
        if (out == nullptr) {
            error = errno;
        } else {
            const bool written = WriteListing(catalog, title, out);
            error = written ? 0 : (errno != 0 ? errno : EIO);
            if (std::fclose(out) != 0 && error == 0) error = errno != 0 ? errno : EIO;
            if (error != 0) std::remove(path.c_str());
        }
    }
    if (error == 0) return true;
    ShowMessage(
        owner,
        "The listing could not be written to " + Shown(path) + ": " + std::strerror(error) + ".",
        kCaption, MessageKind::kError);
    return false;
}

}  // namespace ravlin
