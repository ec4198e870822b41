// How `find` writes its hits: the tab-separated text lines (the default),
// JSON Lines (--json) or full paths ended by NUL bytes (-0). One output
// object serves a whole run; hits arrive catalog by catalog and directory
// by directory, so the text of the current catalog and directory is made
// once and reused. Writes go to standard output in blocks (Out); Finish
// writes the rest. Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace ravlin::cli {

class HitOutput {
  public:
    enum class Form { Text, JsonLines, NulPaths };
    static std::unique_ptr<HitOutput> Make(Form form);

    virtual ~HitOutput() = default;

    // A file hit: name, full size and DOS date of a file of directory dir.
    void File(int32_t catalog, const std::string& catalogFile, const View& dirs, int32_t dir,
              std::string_view name, uint64_t size, uint16_t date);
    // A directory hit: the directory dir itself.
    void Directory(int32_t catalog, const std::string& catalogFile, const View& dirs, int32_t dir);
    void Finish();

  protected:
    // What the output needs of the current directory, made when it changes.
    struct Place {
        std::string catalogName;  // the catalog's name, raw bytes
        std::string path;         // the directory's full path, raw bytes
        std::string name;         // the directory's own name, raw bytes
        bool backslashSeparates = false;
        std::string catalogShown;  // the two as text fields
        std::string pathShown;
    };
    virtual void WriteFile(const Place& place, std::string_view name, uint64_t size,
                           uint16_t date) = 0;
    virtual void WriteDirectory(const Place& place) = 0;
    virtual bool WantsShownText() const { return false; }

    std::string out_;

  private:
    const Place& PlaceOf(int32_t catalog, const std::string& catalogFile, const View& dirs,
                         int32_t dir);
    void FlushIfFull();

    Place place_;
    int32_t catalog_ = -1;
    int32_t dir_ = -1;
};

}  // namespace ravlin::cli
