/*
 * Puts questions, messages and file choices to the user in modal Qt dialogs, or settles them from
 * a script without opening any. Each piece first looks at one shared script state: when that is
 * active, the request is recorded and, where an answer is due, the next one in that piece's own
 * queue is returned. Otherwise a dialog is built and run, and its result becomes a plain value.
 * The two file dialogs also share a pair of remembered sizes, read before a dialog opens and
 * written after it closes.
 */
#include "platform/qt/modal.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace ravlin {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One queue for each kind of answer, so a test may queue answers for different pieces in any order
// relative to each other; only the order within a kind counts.
struct Script {
    bool active = false;
    std::deque<bool> yesNo;
    std::deque<std::string> saveFiles;
    std::deque<std::string> directories;
    std::deque<int> dialogs;
    std::vector<ModalRequest> requests;
};

Script& TheScript() {
    static Script script;
    return script;
}

// Copies both texts, since the views passed in need not outlive the call while the list is read
// later.
void Record(ModalRequest::Kind kind, std::string_view caption, std::string_view text) {
    TheScript().requests.push_back({kind, std::string(caption), std::string(text)});
}

template <typename T>
T Take(std::deque<T>& answers, T none) {
    // An empty queue is no error: the caller's own "none" value (No, an empty path or 0) stands in
    // for the missing answer.
    if (answers.empty()) return none;
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Returns a reference, so the same lookup serves reading and writing. Both slots start as QSize(),
// which is -1 by -1 and so counts as not remembered.
QSize& Remembered(FileDialog which) {
    static QSize sizes[2];
    return sizes[which == FileDialog::kSaveFile ? 0 : 1];
}

// The widest texts of the size, type and date columns of a file dialog's
// list, as the dialog writes them.
const QString kOtherColumns[3] = {
    QLocale::system().formattedDataSize(qint64{1023} * 1024 * 1024 + 1023 * 1024),
    QStringLiteral("Folder Document"),
    QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)),
                               QLocale::ShortFormat)};

int OtherColumnWidth(const QFontMetrics& metrics, int column) {
    // The three extra characters leave room around the text: with a text 90 pixels wide and an
    // average character of 7, the column gets 111.
    return metrics.horizontalAdvance(kOtherColumns[column]) + 3 * metrics.averageCharWidth();
}

// The file list in detail view: the size, type and date columns as wide
// as their texts, and the name column taking what they leave.
void ShowDetails(QFileDialog& dialog, FileDialog which) {
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(FileDialogSize(which));
    auto* tree = dialog.findChild<QTreeView*>();
    // Without a tree view there are no columns to set; the dialog keeps the view mode and size
    // given above.
    if (tree == nullptr) return;
    QHeaderView* header = tree->header();
    const QFontMetrics metrics = tree->fontMetrics();
    // Column 0 is the name, so column 1 takes its width from entry 0 of the texts. The check
    // against the header's count guards against a model with fewer columns.
    for (int column = 1; column <= 3 && column < header->count(); ++column)
        header->resizeSection(column, OtherColumnWidth(metrics, column - 1));
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

}  // namespace

QSize FileDialogSize(FileDialog which) {
    const QSize remembered = Remembered(which);
    // Valid alone is not enough: a size of 0 by 0 is valid to Qt, yet empty.
    if (remembered.isValid() && !remembered.isEmpty()) return remembered;
    // Room for the places beside a file list of about 50 characters of name
    // with its size, type and date, and some 25 lines.
    const QFontMetrics metrics{QApplication::font()};
    // With an average character of 7 pixels and lines of 17, this gives 560 pixels plus the three
    // columns, by 578.
    int width = 80 * metrics.averageCharWidth();
    for (int column = 0; column < 3; ++column) width += OtherColumnWidth(metrics, column);
    QSize size(width, 34 * metrics.lineSpacing());
    // Width and height are limited separately to nine tenths of the free screen area: a free area
    // of 1920 by 1080 allows at most 1728 by 972. Without a primary screen the size stays as
    // computed.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    return size;
}

QSize RememberedFileDialogSize(FileDialog which) {
    return Remembered(which);
}

void RememberFileDialogSize(FileDialog which, QSize size) {
    // Anything without a positive width and height is stored as QSize(), so there is a single form
    // of "none" for the readers.
    Remembered(which) = size.isValid() && !size.isEmpty() ? size : QSize();
}

bool AskYesNo(QWidget* owner, std::string_view question, std::string_view caption) {
    Script& script = TheScript();
    if (script.active) {
        Record(ModalRequest::Kind::kYesNo, caption, question);
        return Take(script.yesNo, false);
    }
    QMessageBox box(QMessageBox::Warning, FromUtf8(caption), FromUtf8(question),
                    QMessageBox::Yes | QMessageBox::No, owner);
    // Enter picks No, and so do Esc and closing the box, so only a deliberate choice of Yes
    // returns true.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ShowMessage(QWidget* owner, std::string_view text, std::string_view caption,
                 MessageKind kind) {
    if (TheScript().active) {
        Record(ModalRequest::Kind::kMessage, caption, text);
        return;
    }
    const QMessageBox::Icon icon = kind == MessageKind::kError     ? QMessageBox::Critical
                                   : kind == MessageKind::kWarning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    QMessageBox box(icon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, owner);
    box.exec();
}

std::string ChooseSaveFile(QWidget* owner, std::string_view caption, std::string_view startPath,
                           std::string_view filter, std::string_view defaultSuffix) {
    Script& script = TheScript();
    // A scripted path is returned just as it was queued; the filter and the default suffix play no
    // part in it.
    if (script.active) {
        Record(ModalRequest::Kind::kSaveFile, caption, startPath);
        return Take(script.saveFiles, std::string());
    }
    // The view need not end in a zero byte, which decodeName relies on here, hence the temporary
    // string; it lives until the dialog is constructed.
    QFileDialog dialog(owner, FromUtf8(caption), QFile::decodeName(std::string(startPath).c_str()),
                       FromUtf8(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(FromUtf8(defaultSuffix));
    // Replacing an existing file is asked first (the dialog's default).
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    ShowDetails(dialog, FileDialog::kSaveFile);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Stored before the result is looked at, so a size the user gave the dialog is kept on cancel
    // too.
    RememberFileDialogSize(FileDialog::kSaveFile, dialog.size());
    if (!accepted || dialog.selectedFiles().isEmpty()) return {};
    return ToPath(dialog.selectedFiles().first());
}

std::string ChooseDirectory(QWidget* owner, std::string_view caption, std::string_view start) {
    Script& script = TheScript();
    if (script.active) {
        Record(ModalRequest::Kind::kDirectory, caption, start);
        return Take(script.directories, std::string());
    }
    QFileDialog dialog(owner, FromUtf8(caption), QFile::decodeName(std::string(start).c_str()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    ShowDetails(dialog, FileDialog::kDirectory);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    RememberFileDialogSize(FileDialog::kDirectory, dialog.size());
    if (!accepted || dialog.selectedFiles().isEmpty()) return {};
    // Trailing slashes go one at a time while more than one character is left: "/media/usb0/"
    // becomes "/media/usb0", and "//" becomes "/".
    std::string path = ToPath(dialog.selectedFiles().first());
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int RunDialog(QDialog& dialog) {
    Script& script = TheScript();
    if (script.active) {
        Record(ModalRequest::Kind::kDialog, dialog.windowTitle().toStdString(),
               dialog.objectName().toStdString());
        // 0 is QDialog::Rejected, so a dialog with no scripted result counts as cancelled.
        return Take(script.dialogs, 0);
    }
    return dialog.exec();
}

ScopedModalScript::ScopedModalScript() {
    Script& script = TheScript();
    // Starting from a fresh state drops answers and requests left from before. The state is shared
    // by the whole program, so scripts must not overlap.
    script = Script();
    script.active = true;
}

ScopedModalScript::~ScopedModalScript() {
    TheScript() = Script();
}

void ScopedModalScript::AnswerYesNo(bool yes) {
    TheScript().yesNo.push_back(yes);
}
void ScopedModalScript::AnswerSaveFile(std::string path) {
    TheScript().saveFiles.push_back(std::move(path));
}
void ScopedModalScript::AnswerDirectory(std::string path) {
    TheScript().directories.push_back(std::move(path));
}

void ScopedModalScript::AnswerDialog(int result) {
    TheScript().dialogs.push_back(result);
}

// The reference points into the shared state: it must not be used once the script object is gone,
// and a later request may move the elements.
const std::vector<ModalRequest>& ScopedModalScript::Requests() const {
    return TheScript().requests;
}

}  // namespace ravlin
