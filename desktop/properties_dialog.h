// The Properties of a catalog (the catalog list's context menu): the volume
// facts it recorded at scan time, in the lines and words of the command
// line's `info`, with an OK button. Texts from the catalog are decoded and
// have control characters escaped. User-interface thread only.
#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"

namespace ravlin {

class PropertiesDialog : public QDialog {
    Q_OBJECT

  public:
    // fileName: the catalog's file name as listed.
    PropertiesDialog(const OpenCatalog& catalog, const std::string& fileName,
                     QWidget* parent = nullptr);

    // The lines shown, label and value.
    const std::vector<std::pair<std::string, std::string>>& Lines() const { return lines_; }

  private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace ravlin
