// The desktop window's modal pieces: the Yes/No question, message boxes, the
// save-file dialog and the directory chooser.
//
// Each can be given scripted answers (ScopedModalScript): then no dialog is
// shown, the next scripted answer is returned at once, and what was asked is
// recorded, so no test ever waits on a modal loop. Texts are UTF-8; paths
// are returned as the file system's bytes. None of these changes the
// process's current directory. User-interface thread only.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <QSize>

class QDialog;
class QWidget;

namespace ravlin {

enum class MessageKind { kInformation, kWarning, kError };

// Asks a question with Yes and No, the exclamation icon and No as the
// default button. True for Yes.
bool AskYesNo(QWidget* owner, std::string_view question, std::string_view caption);

// Shows a message with an OK button.
void ShowMessage(QWidget* owner, std::string_view text, std::string_view caption,
                 MessageKind kind = MessageKind::kInformation);

// The save-file dialog: asks before an existing file is replaced. filter is
// in Qt's form ("Text files (*.txt)"); defaultSuffix is added to a name typed
// without one ("txt"). Returns the chosen path, or the empty text on cancel.
std::string ChooseSaveFile(QWidget* owner, std::string_view caption, std::string_view startPath,
                           std::string_view filter, std::string_view defaultSuffix);

// Chooses an existing directory. Returns its full path without a trailing
// "/" ("/" itself stays "/"), or the empty text on cancel.
std::string ChooseDirectory(QWidget* owner, std::string_view caption, std::string_view start);

// The save-file dialog and the directory chooser open at the size they
// last had in this run (the main window keeps the sizes in its index from
// run to run), or, until one was chosen, at a size that shows names, sizes
// and dates side by side. An empty size forgets the one remembered.
enum class FileDialog { kSaveFile, kDirectory };
QSize FileDialogSize(FileDialog which);
// The size remembered, or an empty size when none is.
QSize RememberedFileDialogSize(FileDialog which);
void RememberFileDialogSize(FileDialog which, QSize size);

// Runs a dialog of the window's own modally and returns its result.
int RunDialog(QDialog& dialog);

// What a scripted modal piece was asked.
struct ModalRequest {
    enum class Kind { kYesNo, kMessage, kSaveFile, kDirectory, kDialog } kind;
    std::string caption;
    // The question or message; the start path for the file pieces; the
    // dialog's object name for RunDialog.
    std::string text;
};

// Turns scripted answers on for its lifetime. Answers are taken in order by
// the piece they were queued for; a piece asked with no answer left answers
// No, or cancels.
class ScopedModalScript {
  public:
    ScopedModalScript();
    ~ScopedModalScript();
    ScopedModalScript(const ScopedModalScript&) = delete;
    ScopedModalScript& operator=(const ScopedModalScript&) = delete;

    void AnswerYesNo(bool yes);
    void AnswerSaveFile(std::string path);   // empty: cancel
    void AnswerDirectory(std::string path);  // empty: cancel
    void AnswerDialog(int result);           // none left: 0 (rejected)

    // Everything asked so far, oldest first.
    const std::vector<ModalRequest>& Requests() const;
};

}  // namespace ravlin
