// The "Space map" window: a squarified treemap of the open catalog, drawn
// from the catalog alone (catalog/space_layout.h), so it works when the
// medium is gone.
//
// The window shows a path bar (one button per directory from the root down
// to the one shown; a click goes back up to it), the map, a legend of the
// colours and a status line with the path, size and date of the cell under
// the pointer. A click on a directory zooms into it; a click on a file
// selects it (a double click zooms into its directory; the arrow keys
// move the selection to the next file that way), and Enter shows that
// file in the main window as a Find hit is shown, then closes the map;
// Backspace goes up a level; Escape closes.
//
// Each zoom level is laid out once for the map's size and kept; the map is
// drawn once into a picture, and paints (the pointer moving, a selection)
// only copy that picture and outline a cell. A resize draws the kept
// layout stretched to the new size at once and lays the level out afresh
// when the size has settled.
//
// The window reads the catalog its owner has open and must close before
// the owner closes or replaces it (it runs modally). User-interface thread
// only.
#pragma once

#include <QDialog>
#include <QImage>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/space_layout.h"
#include "platform/qt/controls.h"

class QHBoxLayout;
class QPainter;
class QPushButton;

namespace ravlin {

class FindHost;
class PaintArea;

// The colour of a group's cells, and the one the legend shows.
QColor SpaceGroupColor(SpaceGroup group);

// Draws a layout laid out for layout.Options()' size into a picture of
// size (stretched to fit): cells below a pixel are left out, names are
// drawn where they fit. nameOf gives a cell's name.
void DrawSpaceLayout(QPainter& painter, const SpaceLayout& layout, QSize size,
                     const std::function<std::string(const SpaceCell&)>& nameOf);

class SpaceMapWindow : public QDialog {
    Q_OBJECT

  public:
    // host: where a chosen file is shown (the main window); catalog: the
    // catalog it has open.
    SpaceMapWindow(FindHost& host, const OpenCatalog& catalog, QWidget* owner = nullptr);
    ~SpaceMapWindow() override;

    // The directory ("dirs" row) the map shows.
    int32_t ZoomedDirectory() const { return zoomed_; }
    void ZoomTo(int32_t dir);
    // Up to the parent directory; beeps at the catalog's root.
    void GoUp();
    // The layout of the directory shown (made now if there is none yet).
    const SpaceLayout& Layout();
    // The cell selected in Layout() (a file), or -1.
    int32_t SelectedCell() const { return selected_; }
    // Selects the nearest file cell in a direction (dx, dy of -1, 0 or 1)
    // from the selected one, or the largest file when none is selected;
    // beeps when there is none that way.
    void MoveSelection(int dx, int dy);
    // Shows the selected file in the host and closes; beeps without one.
    void ShowSelectedFile();
    // The text the status line shows for a cell of Layout().
    std::string CellDescription(int32_t cell);
    // Lays out the shown level for the map's present size, if it differs.
    void LayOutForSize();

    // The controls, for tests and pictures.
    PaintArea& Map() { return *map_; }
    PaintArea& Legend() { return *legend_; }
    StaticText& Status() { return *status_; }
    const std::vector<QPushButton*>& PathButtons() const { return pathButtons_; }
    // Where a layout point lies in the map's pixels now.
    QPoint MapPoint(double x, double y) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();
    void FillPathBar();
    void Render();
    void PaintMap(QPainter& painter, const QRect& dirty);
    void PaintLegend(QPainter& painter);
    void OnPointer(QPoint at);
    void OnClick(QPoint at);
    void OnDoubleClick(QPoint at);
    void OnResize();
    int32_t CellAtPixel(QPoint at);
    QRect PixelRect(const SpaceCell& cell) const;
    std::string NameOf(const SpaceCell& cell) const;

    FindHost& host_;
    const OpenCatalog& catalog_;
    int32_t zoomed_ = 0;
    // The layout of every level visited, for the size they were made for.
    std::map<int32_t, std::unique_ptr<SpaceLayout>> layouts_;
    SpaceLayout* layout_ = nullptr;
    QImage picture_;  // the map as drawn for the widget's size
    int32_t hovered_ = -1;
    int32_t selected_ = -1;
    bool clickZoomed_ = false;  // the last click zoomed in

    QWidget* pathBar_ = nullptr;
    QHBoxLayout* pathLayout_ = nullptr;
    std::vector<QPushButton*> pathButtons_;
    PaintArea* map_ = nullptr;
    PaintArea* legend_ = nullptr;
    StaticText* status_ = nullptr;
    OneShotTimer settle_;
};

// The Search menu's "Space map": the map of the catalog open in the host's
// window, run modally; beeps when none is open.
void ShowSpaceMap(FindHost& host, QWidget& owner, const OpenCatalog* catalog);

}  // namespace ravlin
