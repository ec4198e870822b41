#include "platform/qt/modal.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace ravlin {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

void Record(ModalRequest::Kind kind, std::string_view caption, std::string_view text) {
    TheScript().requests.push_back({kind, std::string(caption), std::string(text)});
}

template <typename T>
T Take(std::deque<T>& answers, T none) {
    if (answers.empty()) return none;
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

bool AskYesNo(QWidget* owner, std::string_view question, std::string_view caption) {
    Script& script = TheScript();
    if (script.active) {
        Record(ModalRequest::Kind::kYesNo, caption, question);
        return Take(script.yesNo, false);
    }
    QMessageBox box(QMessageBox::Warning, FromUtf8(caption), FromUtf8(question),
                    QMessageBox::Yes | QMessageBox::No, owner);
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
    if (script.active) {
        Record(ModalRequest::Kind::kSaveFile, caption, startPath);
        return Take(script.saveFiles, std::string());
    }
    QFileDialog dialog(owner, FromUtf8(caption), QFile::decodeName(std::string(startPath).c_str()),
                       FromUtf8(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(FromUtf8(defaultSuffix));
    // Replacing an existing file is asked first (the dialog's default).
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return ToPath(dialog.selectedFiles().first());
}

std::string ChooseDirectory(QWidget* owner, std::string_view caption, std::string_view start) {
    Script& script = TheScript();
    if (script.active) {
        Record(ModalRequest::Kind::kDirectory, caption, start);
        return Take(script.directories, std::string());
    }
    const QString chosen = QFileDialog::getExistingDirectory(
        owner, FromUtf8(caption), QFile::decodeName(std::string(start).c_str()),
        QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return {};
    std::string path = ToPath(chosen);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int RunDialog(QDialog& dialog) {
    Script& script = TheScript();
    if (script.active) {
        Record(ModalRequest::Kind::kDialog, dialog.windowTitle().toStdString(),
               dialog.objectName().toStdString());
        return Take(script.dialogs, 0);
    }
    return dialog.exec();
}

ScopedModalScript::ScopedModalScript() {
    Script& script = TheScript();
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

const std::vector<ModalRequest>& ScopedModalScript::Requests() const {
    return TheScript().requests;
}

}  // namespace ravlin
