#include "platform/qt/feedback.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "text/path.h"

namespace ravlin {
namespace {

int64_t beeps = 0;

std::function<bool(const std::string&)>& LaunchHandler() {
    static std::function<bool(const std::string&)> handler;
    return handler;
}

bool StartOpener(const std::string& path) {
    // Qt passes arguments through its file-name encoding; a name that does
    // not survive the round trip would open some other file, so it fails.
    const QString argument = QFile::decodeName(path.c_str());
    if (QFile::encodeName(argument).toStdString() != path) return false;
    // The opener starts in the file's own directory, as a program launched
    // from the catalog would expect.
    return QProcess::startDetached("xdg-open", QStringList{argument},
                                   QFileInfo(argument).absolutePath());
}

}  // namespace

void MessageBeep() {
    ++beeps;
    QApplication::beep();
}

int64_t BeepCount() {
    return beeps;
}
void ResetBeepCount() {
    beeps = 0;
}

bool LaunchFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return false;
    // An absolute path can never be taken for one of the opener's options.
    std::string absolute = path;
    if (absolute[0] != '/') {
        const QByteArray current = QFile::encodeName(QDir::currentPath());
        absolute = JoinPath(current.toStdString(), path);
    }
    if (LaunchHandler()) return LaunchHandler()(absolute);
    return StartOpener(absolute);
}

void SetLaunchHandler(std::function<bool(const std::string&)> handler) {
    LaunchHandler() = std::move(handler);
}

}  // namespace ravlin
