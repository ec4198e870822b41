// The Export command of the desktop window: asks for the listing file in the
// save dialog and writes the open catalog's plain-text listing into it.
//
// The dialog offers NAME.txt in the current directory (NAME: the catalog's
// base name), asks before an existing file is replaced, and leaves the
// process's current directory as it was. The listing is written through
// the safe replacement (platform/posix/file_replacement.h): a listing that cannot be created
// or written is reported in a message that names the file and the cause,
// and a file that was there stays as it was. User-interface thread only.
#pragma once

#include <string>

class QWidget;

namespace ravlin {

class OpenCatalog;

// Runs the command for the open catalog under the window title it shows.
// Returns true when a listing was written; false when the user cancelled or
// the listing failed (the user has been told).
bool ExportCatalogListing(QWidget* owner, const OpenCatalog& catalog, const std::string& title);

}  // namespace ravlin
