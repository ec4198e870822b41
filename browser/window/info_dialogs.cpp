/*
 * Builds two fixed message windows, one with tips for using the program and one with facts about
 * it, wholly in their constructors from nested box layouts. Small helpers make the icon, the
 * separator and the text labels; each result belongs to the parent widget passed in, which deletes
 * it, so no pointer is kept. In both windows the default OK button is connected to accept(), which
 * hides the dialog and ends a modal run with the Accepted result. The introduction gives up the
 * window manager's frame, so its paint handler draws a border instead.
 */
#include "browser/window/info_dialogs.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravlin {
namespace {

// The picture comes from the Qt resources built into the program, so no file on disk is needed.
// Top-left alignment keeps it beside the first line when the layout makes the label taller.
QLabel* ProgramIcon(QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(QPixmap(":/ravlin/icons/ravlin.png"));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return icon;
}

QFrame* Rule(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

// A QLabel otherwise guesses the format, and text that looks like markup would be rendered as
// such. As plain text, the address in the about box is not a clickable link.
QLabel* Text(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

IntroductionDialog::IntroductionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("introduction");
    // A pop-up without a caption.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(ProgramIcon(this));
    top->addWidget(Text("Welcome to Ravlin - a fast Disk Catalog browser.", this), 1);
    layout->addLayout(top);
    layout->addWidget(Rule(this));
    layout->addWidget(Text("This screen is shown when no catalogs are present, or if you", this));
    layout->addWidget(Text("pressed F1 to get help. Here are a few tips on using Ravlin:", this));
    auto* tips = new QFrame(this);
    tips->setFrameShape(QFrame::Box);
    auto* tipLines = new QVBoxLayout(tips);
    for (const char* tip : {
             ">> To (re-)create a disk catalog, click on \"Scan\" or press F4",
             ">> To examine files in a sub-directory, just click on its name",
             ">> To switch directories, double-click on them or press Space",
             ">> If a filename is truncated, click on it or resize the window",
             ">> Double-click on a file to launch (execute) it, if possible",
             ">> To adjust the sort order, click on the top file list headers",
         }) {
        // The labels do not wrap, so the longest tip sets the least width of the box.
        tipLines->addWidget(Text(tip, tips));
    }
    layout->addWidget(tips);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Text("It's tiny... it's fast... it's Ravlin!", this), 1);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(ok);
    layout->addLayout(bottom);
}

// The base class paints first; drawn before it, the border could be covered.
void IntroductionDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // A one-pixel pen draws the right and bottom edges just outside the rectangle's size, so it is
    // shrunk by one: a 300 by 200 dialog draws 299 by 199 and its last column, 299, stays visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("about");
    setWindowTitle("About Ravlin - Version 1.8a");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(ProgramIcon(this));
    auto* column = new QVBoxLayout;
    column->addWidget(Text("A fast Disk Catalog browser.", this));
    column->addWidget(Rule(this));
    column->addWidget(Text("Track all your files: locally, on CD-ROMs, and on removables.", this));
    column->addWidget(Text("Then take these tiny catalogs with you, along with Ravlin !", this));
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* inside = new QVBoxLayout(frame);
    inside->addWidget(Text("Catalogs are kept in Ravlin's own embedded column store.", frame));
    inside->addWidget(Text("News and updates: https://ravlin.example.org/", frame));
    column->addWidget(frame);
    column->addWidget(Text("Free software; see the licence that came with it.", this));
    column->addWidget(Text("Questions and reports: the project's issue tracker.", this));
    layout->addLayout(column, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Without the alignment the layout would centre the button vertically beside the text column.
    layout->addWidget(ok, 0, Qt::AlignTop);
}

}  // namespace ravlin
