/*
 * Turns failures into FileException objects whose what() text is complete from the moment they are
 * built. A failed system call enters through FromErrno, which maps errno to a cause and hands
 * everything to the constructor; other failures name their cause to the constructor directly. Both
 * ways end in Message, which joins file name, cause text, detail and system error into one line.
 */
#include "engine/file_exception.h"

#include <cerrno>
#include <cstring>

namespace ravlin {

namespace {

std::string Message(FileException::Cause cause, int osError, const std::string& fileName,
                    const std::string& detail) {
    std::string text = fileName.empty() ? std::string("(unnamed file)") : fileName;
    text += ": ";
    text += FileException::CauseText(cause);
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    // Zero and -1 are not errno values, so strerror is asked only about positive numbers.
    if (osError > 0) {
        text += " (";
        text += std::strerror(osError);
        text += ")";
    }
    return text;
}

}  // namespace

// The base class is initialised before the members, so Message reads both strings before they are
// moved from.
FileException::FileException(Cause cause, int osError, std::string fileName, std::string detail)
    : std::runtime_error(Message(cause, osError, fileName, detail)),
      cause_(cause),
      osError_(osError),
      fileName_(std::move(fileName)),
      detail_(std::move(detail)) {}

// No errno leads to endOfFile, damaged or changedOnDisk; code that detects those must pass the
// cause itself.
FileException::Cause FileException::CauseOfErrno(int osError) {
    switch (osError) {
        case ENOENT:
        case ENOTDIR:
            return Cause::notFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return Cause::accessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return Cause::diskFull;
        case EAGAIN:
        case EBUSY:
        case ETXTBSY:
            return Cause::busy;
        default:
            return Cause::generic;
    }
}

FileException FileException::FromErrno(int osError, std::string fileName, std::string detail) {
    return FileException(CauseOfErrno(osError), osError, std::move(fileName), std::move(detail));
}

const char* FileException::CauseText(Cause cause) {
    switch (cause) {
        case Cause::generic:
            return "file error";
        case Cause::notFound:
            return "file not found";
        case Cause::accessDenied:
            return "access denied";
        case Cause::endOfFile:
            return "unexpected end of file";
        case Cause::diskFull:
            return "disk full";
        case Cause::damaged:
            return "damaged file";
        case Cause::busy:
            return "file is in use by another process";
        case Cause::changedOnDisk:
            return "file was changed on disk";
    }
    // Reached only with a value that is none of the enumerators.
    return "file error";
}

}  // namespace ravlin
