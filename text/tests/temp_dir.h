// The test helpers every test program links: a fresh directory for one
// test, removed with its contents when the test ends (so tests that touch
// files can run side by side), and whole-file reads and writes.
#pragma once

#include <string>

namespace ravlin::test {

class TempDir {
  public:
    // A new directory in `base`, or in $TMPDIR (else /tmp) when base is
    // empty. The removal restores the rights a test took away, follows no
    // link and does not cross into another file system.
    explicit TempDir(const std::string& base = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // `name` inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The whole contents of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// Replaces a file's contents; fails the test on error.
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Sets a file's last-write (and access) time to a local date and time, as
// the time zone in force gives it; fails the test on error.
void SetLocalWriteTime(const std::string& path, int year, int month, int day, int hour, int minute,
                       int second);

}  // namespace ravlin::test
