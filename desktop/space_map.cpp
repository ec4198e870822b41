/*
 * Shows the space used in a catalog as a picture of nested cells that can be zoomed into, and
 * takes a chosen file back to the main window. Layout() supplies the cells of zoomed_, building
 * them on demand and keeping them per directory; Render draws them into picture_, and PaintMap
 * copies that picture and adds the hover and selection outlines. hovered_ and selected_ index the
 * cells of the current layout, so code that switches layouts must reset them. Pixels are scaled
 * through the layout's own size, which lets an old layout be shown stretched until a resize has
 * settled.
 */
#include "desktop/space_map.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "catalog/display_format.h"
#include "catalog/number64.h"
#include "platform/posix/names.h"
#include "platform/qt/feedback.h"
#include "platform/qt/modal.h"
#include "platform/qt/paint_area.h"
#include "scan/find.h"

namespace ravlin {
namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const QColor kBackground(0xF4, 0xF4, 0xF4);
const QColor kFrame(0x80, 0x80, 0x80);

// A cell's pixels in a picture drawn at scale (sx, sy): edges are rounded
// on their own, so neighbours share an edge and never overlap.
QRect CellPixels(const LayoutRect& rect, double sx, double sy) {
    // At scale 1, a cell at 10.4 with width 10.2 runs from 10 to lround(20.6) = 21, and its
    // neighbour at 20.6 starts at 21. Rounding the width by itself would give 10 and leave a gap
    // of one pixel.
    const long x0 = std::lround(rect.x * sx);
    const long y0 = std::lround(rect.y * sy);
    const long x1 = std::lround((rect.x + rect.width) * sx);
    const long y1 = std::lround((rect.y + rect.height) * sy);
    return QRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                 static_cast<int>(y1 - y0));
}

QColor TextColorOn(const QColor& fill) {
    // Weighted by how bright each channel looks, on a scale of 0 to 255. The video red (192, 57,
    // 43) gives 95 and gets white text; the directory grey (217 in each channel) gives 217 and
    // gets black.
    const int luminance = (fill.red() * 299 + fill.green() * 587 + fill.blue() * 114) / 1000;
    return luminance < 140 ? Qt::white : Qt::black;
}

// A name in the room given: whole, or shortened with "..." when enough of
// it stays to be read; nothing otherwise.
void DrawName(QPainter& painter, const QFontMetrics& metrics, const QRect& room, std::string name,
              const QColor& fill) {
    constexpr size_t kShortestKept = 6;  // letters before the "..."
    // Skips the measuring for cells that could not show even three average characters or one line,
    // which spares work when there are many tiny cells.
    if (room.height() < metrics.height() || room.width() < metrics.averageCharWidth() * 3) return;
    const size_t whole = name.size();
    // FitText shortens name in place, which is why the parameter is a copy and the full length is
    // noted beforehand.
    const bool fits = FitText(
        [&](std::string_view text) {
            return metrics.horizontalAdvance(FromUtf8(std::string(text)));
        },
        name, room.width());
    // A long name must keep six bytes besides the dots: shortened to 8 in all it is dropped, at 9
    // it is drawn. A name shorter than that is dropped if shortening left it smaller than it was.
    if (!fits && name.size() < std::min(whole, kShortestKept + 3)) return;
    painter.setPen(TextColorOn(fill));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FromUtf8(name));
}

}  // namespace

// There is no default case, so a compiler can point out a group added without a colour; the last
// return covers values outside the enumeration.
QColor SpaceGroupColor(SpaceGroup group) {
    switch (group) {
        case SpaceGroup::kPictures:
            return QColor(0xE6, 0x9F, 0x00);
        case SpaceGroup::kVideo:
            return QColor(0xC0, 0x39, 0x2B);
        case SpaceGroup::kAudio:
            return QColor(0x8E, 0x44, 0xAD);
        case SpaceGroup::kArchives:
            return QColor(0x8B, 0x5A, 0x2B);
        case SpaceGroup::kDocuments:
            return QColor(0x29, 0x80, 0xB9);
        case SpaceGroup::kCode:
            return QColor(0x27, 0xAE, 0x60);
        case SpaceGroup::kOther:
            return QColor(0xC9, 0xBE, 0x9B);
        case SpaceGroup::kDirectory:
            return QColor(0xD9, 0xD9, 0xD9);
        case SpaceGroup::kSmallItems:
            return QColor(0xBD, 0xBD, 0xBD);
    }
    return kBackground;
}

// Paints in the order of Cells(), each cell over the ones before it, so a directory has to come
// ahead of its contents or it would cover them. The layout is scaled to size, which need not be
// the size it was made for.
void DrawSpaceLayout(QPainter& painter, const SpaceLayout& layout, QSize size,
                     const std::function<std::string(const SpaceCell&)>& nameOf) {
    painter.fillRect(QRect(QPoint(0, 0), size), kBackground);
    const SpaceLayoutOptions& options = layout.Options();
    // The scales below divide by these, so an empty layout leaves just the background.
    if (options.width <= 0 || options.height <= 0) return;
    const double sx = size.width() / options.width;
    const double sy = size.height() / options.height;
    const QFontMetrics metrics(painter.font());
    const QBrush smallPattern(kFrame, Qt::Dense6Pattern);
    painter.setBrush(Qt::NoBrush);
    for (const SpaceCell& cell : layout.Cells()) {
        // The cell at depth 0 gets no fill, frame or name; the background stands for it.
        if (cell.depth == 0) continue;
        const QRect r = CellPixels(cell.rect, sx, sy);
        if (r.width() <= 0 || r.height() <= 0) continue;  // below a pixel
        const QColor fill = SpaceGroupColor(cell.group);
        painter.fillRect(r, fill);
        // Small items are hatched over their fill and get neither frame nor name.
        if (cell.group == SpaceGroup::kSmallItems) {
            painter.fillRect(r, smallPattern);
            continue;
        }
        // Directories leave the choice to the layout. Other cells need 6 by 6 pixels, so at least
        // 4 by 4 of the group's colour remains inside the frame; a smaller cell would be mostly
        // outline.
        if (cell.group == SpaceGroup::kDirectory ? layout.HasFrame(cell)
                                                 : r.width() >= 6 && r.height() >= 6) {
            painter.setPen(cell.group == SpaceGroup::kDirectory ? kFrame : fill.darker(150));
            // drawRect with a thin pen covers one pixel more than the rectangle's width and
            // height, so one is taken off to keep the frame inside the cell.
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (cell.group == SpaceGroup::kDirectory) {
            if (layout.HasLabelStrip(cell)) {
                // The strip's height is the layout's label height at the current scale, less the
                // pixel for the frame above; three pixels stay free on each side.
                const QRect strip(r.x() + 3, r.y() + 1, r.width() - 6,
                                  static_cast<int>(std::lround(options.labelHeight * sy)) - 1);
                DrawName(painter, metrics, strip, nameOf(cell), fill);
            }
        } else if (r.height() >= metrics.height() + 2) {
            // Reached only if a text line fits with a pixel to spare above and below, the same
            // margin the rectangle here leaves.
            DrawName(painter, metrics, r.adjusted(3, 1, -3, -1), nameOf(cell), fill);
        }
    }
}

// ------------------------------------------------------------------ window

SpaceMapWindow::SpaceMapWindow(FindHost& host, const OpenCatalog& catalog, QWidget* owner)
    : QDialog(owner), host_(host), catalog_(catalog) {
    setObjectName("SpaceMap");
    setWindowTitle(FromUtf8("Space map - " + NameForTextLine(CatalogBaseName(catalog.FileName()))));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    CreateControls();
    const QFontMetrics metrics(font());
    setMinimumSize(metrics.averageCharWidth() * 50, metrics.height() * 16);
    resize(metrics.averageCharWidth() * 120, metrics.height() * 40);
    // Needs pathLayout_, so it follows CreateControls. No layout is built yet: that waits until
    // something asks for the cells, as the first paint does.
    FillPathBar();
}

SpaceMapWindow::~SpaceMapWindow() = default;

void SpaceMapWindow::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    pathBar_ = new QWidget(this);
    pathLayout_ = new QHBoxLayout(pathBar_);
    pathLayout_->setContentsMargins(0, 0, 0, 0);
    pathLayout_->setSpacing(2);
    // The stretch stays last and pushes the buttons to the left; FillPathBar inserts them in front
    // of it.
    pathLayout_->addStretch(1);
    layout->addWidget(pathBar_);

    map_ = new PaintArea(this);
    map_->setMinimumSize(64, 48);
    map_->SetOnPaint([this](QPainter& painter, const QRect& dirty) { PaintMap(painter, dirty); });
    map_->SetOnPointer([this](QPoint at) { OnPointer(at); });
    // Leaving the map is reported as a point with negative coordinates, which OnPointer takes as
    // "no cell".
    map_->SetOnLeave([this] { OnPointer(QPoint(-1, -1)); });
    map_->SetOnClick([this](QPoint at) { OnClick(at); });
    map_->SetOnDoubleClick([this](QPoint at) { OnDoubleClick(at); });
    map_->SetOnResize([this] { OnResize(); });
    layout->addWidget(map_, 1);

    legend_ = new PaintArea(this);
    // The legend never takes the focus, so a click on it does not draw the arrow keys away from
    // the map.
    legend_->setFocusPolicy(Qt::NoFocus);
    legend_->setFixedHeight(QFontMetrics(font()).height() + 6);
    legend_->SetOnPaint([this](QPainter& painter, const QRect&) { PaintLegend(painter); });
    layout->addWidget(legend_);

    status_ = new StaticText("", this, false);
    // Lets the window become narrower than a long path in the status line, whose text would
    // otherwise set the minimum width.
    status_->setMinimumWidth(1);
    layout->addWidget(status_);
    map_->setFocus();
}

// Rebuilds the row of buttons from the top directory down to zoomed_, with the current one in
// bold.
void SpaceMapWindow::FillPathBar() {
    // A button may be the one whose click got us here: it goes once its
    // signal has returned.
    for (QPushButton* button : pathButtons_) {
        button->hide();
        pathLayout_->removeWidget(button);
        button->deleteLater();
    }
    pathButtons_.clear();
    std::vector<int32_t> path;
    // Climbs from the zoomed directory to row 0 and puts each parent in front: row 7 inside row 3
    // gives 0, 3, 7. The loop relies on each chain of parents ending at row 0.
    for (int32_t d = zoomed_;; d = catalog_.Tree().Parent(d)) {
        path.insert(path.begin(), d);
        if (d == 0) break;
    }
    const View& dirs = catalog_.Dirs();
    for (size_t i = 0; i < path.size(); ++i) {
        const int32_t dir = path[i];
        std::string name = NameForTextLine(Props().name(dirs[dir]).GetString());
        // A "&" in a name is shown, not taken for a mnemonic.
        QString shown = FromUtf8(name).replace("&", "&&");
        auto* button = new QPushButton(shown, pathBar_);
        button->setFlat(true);
        // An auto-default button in a dialog could be pressed by Enter, which this window uses for
        // the selected file; without focus, the button also leaves the arrow keys to the map.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        if (dir == zoomed_) {
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
        }
        // dir is captured by value, as the loop variable is gone by the time of the click.
        connect(button, &QPushButton::clicked, this, [this, dir] { ZoomTo(dir); });
        pathLayout_->insertWidget(static_cast<int>(i), button);
        pathButtons_.push_back(button);
    }
}

// -------------------------------------------------------------- navigation

const SpaceLayout& SpaceMapWindow::Layout() {
    if (layout_) return *layout_;
    auto& kept = layouts_[zoomed_];
    const QFontMetrics metrics(font());
    SpaceLayoutOptions options;
    // At least 1, because the drawing and the pointer arithmetic divide by or scale with these
    // sizes.
    options.width = std::max(1, map_->width());
    options.height = std::max(1, map_->height());
    options.labelHeight = metrics.height() + 2;
    options.labelWidth = metrics.averageCharWidth() * 6;
    if (!kept || kept->Options().width != options.width ||
        kept->Options().height != options.height) {
        kept = std::make_unique<SpaceLayout>(catalog_.Dirs(), catalog_.Totals(), catalog_.Tree(),
                                             zoomed_, options);
    }
    layout_ = kept.get();
    return *layout_;
}

// Only switches the state: the layout is looked up or built and the picture drawn when the next
// paint or input needs them. A row outside the table is refused with a beep.
void SpaceMapWindow::ZoomTo(int32_t dir) {
    if (dir < 0 || dir >= catalog_.Dirs().GetSize()) {
        MessageBeep();
        return;
    }
    // With no layout yet the call goes on, so that the view is still set up for the same
    // directory.
    if (dir == zoomed_ && layout_) return;
    zoomed_ = dir;
    // The cell indexes belong to the old layout and would point at other cells in the new one. The
    // null picture makes PaintMap render again.
    layout_ = nullptr;
    hovered_ = -1;
    selected_ = -1;
    picture_ = QImage();
    FillPathBar();
    status_->SetText("");
    map_->update();
}

// Row 0 is the top and has no parent to go to.
void SpaceMapWindow::GoUp() {
    if (zoomed_ == 0) {
        MessageBeep();
        return;
    }
    ZoomTo(catalog_.Tree().Parent(zoomed_));
}

void SpaceMapWindow::LayOutForSize() {
    if (!layout_) return;
    // The size may have returned to the one laid out; OnResize has already drawn the picture for
    // it, so nothing is left to do.
    if (layout_->Options().width == map_->width() && layout_->Options().height == map_->height())
        return;
    // Levels laid out for another size are laid out again when visited.
    const SpaceCell* chosen = selected_ >= 0 ? &layout_->Cells()[selected_] : nullptr;
    // Copied before the layouts are destroyed, since chosen points into one of them. The directory
    // and the file row identify the selection across layouts; an index does not.
    const int32_t chosenDir = chosen ? chosen->dir : -1;
    const int32_t chosenFile = chosen ? chosen->file : -1;
    layouts_.clear();
    // Cleared together with the map that owns the layout; a pointer left behind would make
    // Layout() return freed memory.
    layout_ = nullptr;
    hovered_ = -1;
    selected_ = -1;
    const std::vector<SpaceCell>& cells = Layout().Cells();
    // Only a selected file is searched for. If the new layout has no cell of its own for it, the
    // selection stays empty.
    for (size_t i = 0; i < cells.size() && chosenFile >= 0; ++i) {
        if (cells[i].dir == chosenDir && cells[i].file == chosenFile) {
            selected_ = static_cast<int32_t>(i);
            break;
        }
    }
    Render();
    map_->update();
}

// Turns the cell's stored row into the item numbers the main window uses, then closes the map.
// Beeps and stays open if there is no selection or no match.
void SpaceMapWindow::ShowSelectedFile() {
    if (selected_ < 0 || !layout_) {
        MessageBeep();
        return;
    }
    const SpaceCell cell = layout_->Cells()[selected_];
    // Starts from the catalog selected in the host and is corrected when a listed name matches;
    // the last match counts.
    int32_t catalogItem = host_.SelectedCatalog();
    for (int32_t i = 0; i < host_.CatalogCount(); ++i) {
        if (host_.CatalogItem(i) == catalog_.FileName()) catalogItem = i;
    }
    // The file's row as the main window lists it, in its sort order.
    const View files = Props().files(catalog_.Dirs()[cell.dir]).GetView();
    const View displayed = FilesInDisplayOrder(files, host_.SortProperty(), host_.SortReversed());
    // cell.file is the row as stored, while the host wants the position after sorting: if stored
    // row 5 sorts to the top, shown becomes 0.
    int32_t shown = -1;
    for (int32_t i = 0; i < displayed.GetSize() && shown < 0; ++i) {
        if (files.GetIndexOf(displayed[i]) == cell.file) shown = i;
    }
    if (catalogItem < 0 || shown < 0) {
        MessageBeep();
        return;
    }
    host_.ShowHit(catalogItem, catalog_.Dirs(), cell.dir, shown);
    // Comes after the host has used the cell and the catalog's tables, because it ends the dialog.
    accept();
}

// dx and dy give one step along one axis, such as (-1, 0) for left. Only file cells can be chosen,
// and the cell with the lowest cost wins; if none lies that way, the selection stays and a beep
// sounds.
void SpaceMapWindow::MoveSelection(int dx, int dy) {
    const std::vector<SpaceCell>& cells = Layout().Cells();
    const QRect from = selected_ >= 0 ? PixelRect(cells[selected_]) : QRect();
    int32_t best = -1;
    double bestCost = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].file < 0 || static_cast<int32_t>(i) == selected_) continue;
        const QRect r = PixelRect(cells[i]);
        // Cells that round to nothing on the screen are passed over, so the selection cannot move
        // to something invisible.
        if (r.isEmpty()) continue;
        double cost;
        if (from.isNull()) {
            // Nothing selected yet: the largest file shown.
            cost = -static_cast<double>(cells[i].bytes);
        } else {
            // The nearest cell whose middle lies that way, sideways distance
            // counting double so the selection keeps to its row or column.
            const QPointF step = QRectF(r).center() - QRectF(from).center();
            const double along = step.x() * dx + step.y() * dy;
            if (along <= 0) continue;
            // Going right, a cell 100 across and 10 down costs 100 + 2 * 10 = 120, and one 60
            // across and 40 down costs 60 + 2 * 40 = 140, so the first is taken though the second
            // is nearer.
            cost = along + 2 * std::abs(step.x() * dy + step.y() * dx);
        }
        if (best < 0 || cost < bestCost) {
            best = static_cast<int32_t>(i);
            bestCost = cost;
        }
    }
    if (best < 0) {
        MessageBeep();
        return;
    }
    const QRect before = selected_ >= 0 ? PixelRect(cells[selected_]) : QRect();
    selected_ = best;
    status_->SetText(CellDescription(best));
    // Repaints one rectangle spanning the old and the new cell, so the old outline disappears as
    // the new one is drawn.
    map_->update(before.united(PixelRect(cells[best])));
}

// Keys handled here return without reaching QDialog, so Enter does not press a default button; the
// others, Escape among them, keep their usual meaning in a dialog.
void SpaceMapWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Backspace:
            GoUp();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ShowSelectedFile();
            return;
        case Qt::Key_Left:
            MoveSelection(-1, 0);
            return;
        case Qt::Key_Right:
            MoveSelection(1, 0);
            return;
        case Qt::Key_Up:
            MoveSelection(0, -1);
            return;
        case Qt::Key_Down:
            MoveSelection(0, 1);
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

// ----------------------------------------------------------------- drawing

std::string SpaceMapWindow::NameOf(const SpaceCell& cell) const {
    const View& dirs = catalog_.Dirs();
    if (cell.group == SpaceGroup::kSmallItems) return {};
    if (cell.file < 0) return NameForTextLine(Props().name(dirs[cell.dir]).GetString());
    const View files = Props().files(dirs[cell.dir]).GetView();
    return NameForTextLine(Props().name(files[cell.file]).GetString());
}

void SpaceMapWindow::Render() {
    const SpaceLayout& layout = Layout();
    // At least one pixel each way: a QImage without area is null and cannot be painted on.
    picture_ = QImage(map_->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&picture_);
    painter.setFont(font());
    DrawSpaceLayout(painter, layout, picture_.size(),
                    [this](const SpaceCell& cell) { return NameOf(cell); });
}

// Scales by the picture's size, as Render did, so outlines land exactly on the painted cells.
// Before the first picture it returns an empty rectangle, which callers take as nothing to draw or
// repaint.
QRect SpaceMapWindow::PixelRect(const SpaceCell& cell) const {
    if (!layout_ || picture_.isNull()) return {};
    const SpaceLayoutOptions& options = layout_->Options();
    return CellPixels(cell.rect, picture_.width() / options.width,
                      picture_.height() / options.height);
}

// Goes from layout coordinates to map pixels, the reverse of CellAtPixel, rounding toward zero.
QPoint SpaceMapWindow::MapPoint(double x, double y) const {
    if (!layout_) return {};
    const SpaceLayoutOptions& options = layout_->Options();
    return QPoint(static_cast<int>(x * map_->width() / options.width),
                  static_cast<int>(y * map_->height() / options.height));
}

void SpaceMapWindow::PaintMap(QPainter& painter, const QRect&) {
    // Besides a fresh picture, rendering makes sure that layout_ is set, which the outlines below
    // depend on.
    if (picture_.isNull() || picture_.size() != map_->size()) Render();
    painter.drawImage(0, 0, picture_);
    auto outline = [&](int32_t cell, const QColor& color, int width) {
        if (cell < 0 || cell >= static_cast<int32_t>(layout_->Cells().size())) return;
        const QRect r = PixelRect(layout_->Cells()[cell]);
        if (r.isEmpty()) return;
        painter.setPen(QPen(color, width));
        painter.setBrush(Qt::NoBrush);
        // A wide pen is centred on its line, so the line moves inward by half the width. For width
        // 3 the inset is 1, and in a cell 20 pixels wide the pen covers pixels 0 to 2 and 17 to
        // 19, none outside.
        const int inset = width / 2;
        painter.drawRect(r.adjusted(inset, inset, -1 - inset, -1 - inset));
    };
    // Cell 0 is left out, so the pointer over the ground of the map does not outline the whole
    // picture.
    if (hovered_ > 0) outline(hovered_, Qt::white, 1);
    // The thin yellow line goes over the outer edge of the black one, leaving two black pixels
    // inside it; the pair stands out on light and dark fills alike. Swapped, the black would hide
    // the yellow.
    outline(selected_, Qt::black, 3);
    if (selected_ >= 0) outline(selected_, Qt::yellow, 1);
}

void SpaceMapWindow::PaintLegend(QPainter& painter) {
    painter.fillRect(legend_->rect(), palette().window());
    const QFontMetrics metrics(font());
    const int side = metrics.height() - 2;
    int x = 2;
    const int y = (legend_->height() - side) / 2;
    // Each entry moves x past its square and its name, so the order of the calls is the order on
    // the screen.
    auto entry = [&](SpaceGroup group) {
        painter.fillRect(QRect(x, y, side, side), SpaceGroupColor(group));
        if (group == SpaceGroup::kSmallItems)
            painter.fillRect(QRect(x, y, side, side), QBrush(kFrame, Qt::Dense6Pattern));
        painter.setPen(kFrame);
        painter.drawRect(QRect(x, y, side - 1, side - 1));
        x += side + 4;
        const QString name = SpaceGroupName(group);
        painter.setPen(palette().windowText().color());
        painter.drawText(QRect(x, 0, metrics.horizontalAdvance(name) + 1, legend_->height()),
                         Qt::AlignLeft | Qt::AlignVCenter, name);
        x += metrics.horizontalAdvance(name) + metrics.averageCharWidth() * 2;
    };
    // Relies on the file groups being numbered from 0 without gaps.
    for (int g = 0; g < kFileGroupCount; ++g) entry(static_cast<SpaceGroup>(g));
    entry(SpaceGroup::kSmallItems);
}

// ------------------------------------------------------------------- input

int32_t SpaceMapWindow::CellAtPixel(QPoint at) {
    const SpaceLayout& layout = Layout();
    if (map_->width() <= 0 || map_->height() <= 0) return -1;
    const double x = (at.x() + 0.5) * layout.Options().width / map_->width();
    const double y = (at.y() + 0.5) * layout.Options().height / map_->height();
    return layout.CellAt(x, y);
}

// Starts with the path and newest date of the cell's directory, then adjusts them for small items
// or a file. An index outside the cells gives an empty text, which clears the status line.
std::string SpaceMapWindow::CellDescription(int32_t index) {
    const std::vector<SpaceCell>& cells = Layout().Cells();
    if (index < 0 || index >= static_cast<int32_t>(cells.size())) return {};
    const SpaceCell& cell = cells[index];
    std::string path = NameForTextLine(catalog_.DirectoryPath(cell.dir));
    uint16_t date = catalog_.Totals().newestDate[cell.dir];
    if (cell.group == SpaceGroup::kSmallItems) {
        path += " (" + FormatNumber64(cell.itemCount, 0, false) + " small items)";
        // Zero leaves the date out: the directory's newest date need not belong to one of the
        // small items.
        date = 0;
    } else if (cell.file >= 0) {
        const View files = Props().files(catalog_.Dirs()[cell.dir]).GetView();
        path += NameOf(cell);
        date = static_cast<uint16_t>(Props().date(files[cell.file]).GetInt() & 0xFFFF);
    }
    std::string text = path + "    " + FormatNumber64(cell.bytes, 0, false) + " bytes";
    if (date != 0) text += "    " + FormatDate(date);
    return text;
}

void SpaceMapWindow::OnPointer(QPoint at) {
    const int32_t cell = at.x() < 0 ? -1 : CellAtPixel(at);
    // Moves within one cell end here, without a new text or a repaint.
    if (cell == hovered_) return;
    // hovered_ is reset whenever the layout changes, so a value of 0 or more still belongs to
    // layout_, and CellAtPixel has set layout_ whenever cell is 0 or more.
    const QRect before = hovered_ >= 0 ? PixelRect(layout_->Cells()[hovered_]) : QRect();
    hovered_ = cell;
    const QRect after = cell >= 0 ? PixelRect(layout_->Cells()[cell]) : QRect();
    status_->SetText(CellDescription(cell));
    map_->update(before.united(after));
}

// A file is selected and a directory is zoomed into. The zoomed directory itself, or its own small
// items, does nothing, since that level is already shown.
void SpaceMapWindow::OnClick(QPoint at) {
    clickZoomed_ = false;
    const int32_t index = CellAtPixel(at);
    if (index < 0) return;
    const SpaceCell cell = layout_->Cells()[index];
    if (cell.file >= 0) {
        const QRect before = selected_ >= 0 ? PixelRect(layout_->Cells()[selected_]) : QRect();
        selected_ = index;
        status_->SetText(CellDescription(index));
        map_->update(before.united(PixelRect(cell)));
    } else if (cell.dir != zoomed_) {
        // A directory, or the small items of one inside the map.
        ZoomTo(cell.dir);
        // Tells a double-click that its first click has already changed the map; the same point
        // now lies over a cell of the new level.
        clickZoomed_ = true;
    }
}

void SpaceMapWindow::OnDoubleClick(QPoint at) {
    // The click before it already zoomed in: once is enough.
    if (clickZoomed_) return;
    const int32_t index = CellAtPixel(at);
    if (index < 0) return;
    // On a file this is the directory that holds it, so double-clicking a file deeper in the map
    // zooms to its directory.
    const int32_t dir = layout_->Cells()[index].dir;
    if (dir != zoomed_) ZoomTo(dir);
}

void SpaceMapWindow::OnResize() {
    // Until a layout exists there is nothing to stretch, and the first paint will use the new size
    // anyway.
    if (!layout_) return;
    // Stretched now; laid out afresh once the size has settled.
    Render();
    // Laying out is left to the timer, while the stretched picture keeps the map and the pointer
    // usable during the drag.
    settle_.Start(250, [this] { LayOutForSize(); });
}

void ShowSpaceMap(FindHost& host, QWidget& owner, const OpenCatalog* catalog) {
    // FillPathBar reads row 0 of the directory table, so a catalog without rows must not reach the
    // window.
    if (!catalog || catalog->Dirs().GetSize() == 0) {
        MessageBeep();
        return;
    }
    SpaceMapWindow map(host, *catalog, &owner);
    RunDialog(map);
}

}  // namespace ravlin
