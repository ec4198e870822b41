/*
 * Builds two information dialogs from boxes written in dialog units. Each constructor takes the
 * units from the dialog's own font, fixes the dialog's size with them and then calls small helpers
 * that create one child widget apiece, so that texts, frames and buttons grow together with the
 * font. The children belong to the dialog passed as parent, which deletes them. The OK button ends
 * either dialog through accept.
 */
#include "desktop/info_dialogs.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "platform/qt/metrics.h"

namespace ravlin {
namespace {

// A rectangle in dialog units of the dialog's font.
struct Box {
    int x, y, width, height;
};

void Place(QWidget& widget, const DialogUnits& units, const Box& at) {
    widget.setGeometry(units.Rect(at.x, at.y, at.width, at.height));
}

void ProgramIcon(QWidget* parent, const DialogUnits& units, const Box& at) {
    auto* icon = new QLabel(parent);
    Place(*icon, units, at);
    // The label must have its geometry by now, since the picture is sized from it. A box of 20 by
    // 20 units need not be square in pixels, so the shorter side is taken and the picture fits
    // both ways.
    const int side = std::min(icon->width(), icon->height());
    icon->setPixmap(QPixmap(":/ravlin/icons/ravlin.png")
                        .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

// A rule (one unit high) or a frame around a group of lines.
void Frame(QWidget* parent, const DialogUnits& units, const Box& at, QFrame::Shape shape) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    Place(*frame, units, at);
    // Goes beneath its siblings, so that a frame around a group cannot cover the lines in it,
    // whichever was created first.
    frame->lower();
}

void Text(QWidget* parent, const DialogUnits& units, const Box& at, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    // Without this QLabel guesses the format from the text; the words must appear exactly as
    // written.
    label->setTextFormat(Qt::PlainText);
    Place(*label, units, at);
}

QPushButton* OkButton(QDialog* dialog, const DialogUnits& units, const Box& at) {
    auto* ok = new QPushButton("OK", dialog);
    Place(*ok, units, at);
    // The default button also answers the Enter key.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return ok;
}

}  // namespace

IntroductionDialog::IntroductionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("introduction");
    // A pop-up without a caption, 40 units in from the window's corner.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const DialogUnits units = DialogUnits::FromFont(font());
    setFixedSize(units.X(243), units.Y(175));
    // A top-level window is placed in screen coordinates, hence the mapping from the parent's own.
    // Without a parent the position is left to the system.
    if (parent) move(parent->mapToGlobal(QPoint(units.X(40), units.Y(40))));

    ProgramIcon(this, units, {7, 6, 20, 20});
    Text(this, units, {34, 12, 202, 8}, "Welcome to Ravlin - a fast Disk Catalog browser.");
    Frame(this, units, {7, 30, 229, 2}, QFrame::HLine);
    Text(this, units, {7, 37, 229, 8},
         "This screen is shown when no catalogs are present, or if you");
    Text(this, units, {7, 47, 229, 8},
         "pressed F1 to get help. Here are a few tips on using Ravlin:");
    Frame(this, units, {7, 61, 229, 80}, QFrame::Box);
    const char* const tips[] = {
        ">> To (re-)create a disk catalog, click on \"Scan\" or press F4",
        ">> To examine files in a sub-directory, just click on its name",
        ">> To switch directories, double-click on them or press Space",
        ">> If a filename is truncated, click on it or resize the window",
        ">> Double-click on a file to launch (execute) it, if possible",
        ">> To adjust the sort order, click on the top file list headers",
    };
    // The count must match the tips above. Lines start at 67, 79, 91, 103, 115 and 127; the last
    // ends at 135, inside the box that spans 61 to 141.
    for (int i = 0; i < 6; ++i) Text(this, units, {11, 67 + 12 * i, 223, 8}, tips[i]);
    Text(this, units, {7, 155, 170, 8}, "It's tiny... it's fast... it's Ravlin!");
    OkButton(this, units, {186, 152, 50, 14});
}

void IntroductionDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // With a one-pixel pen drawRect reaches one pixel past the given width and height, so both are
    // reduced by one to keep the right and bottom edges inside the dialog.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("about");
    setWindowTitle("About Ravlin - Version 1.8a");
    const DialogUnits units = DialogUnits::FromFont(font());
    setFixedSize(units.X(252), units.Y(132));

    ProgramIcon(this, units, {7, 7, 20, 20});
    Text(this, units, {36, 8, 150, 8}, "A fast Disk Catalog browser.");
    Frame(this, units, {36, 19, 60, 2}, QFrame::HLine);
    Text(this, units, {36, 25, 210, 8},
         "Track all your files: locally, on CD-ROMs, and on removables.");
    Text(this, units, {36, 35, 210, 8},
         "Then take these tiny catalogs with you, along with Ravlin !");
    Frame(this, units, {36, 48, 210, 30}, QFrame::Box);
    Text(this, units, {41, 53, 200, 8}, "Catalogs live in Ravlin's own embedded column store.");
    Text(this, units, {41, 64, 200, 8}, "News and updates: https://ravlin.example.org/");
    Text(this, units, {36, 85, 210, 8}, "Free software under the MIT licence; see LICENSE.");
    Text(this, units, {36, 95, 210, 8}, "Questions and reports: the project's issue tracker.");
    OkButton(this, units, {196, 112, 50, 14});
}

}  // namespace ravlin
