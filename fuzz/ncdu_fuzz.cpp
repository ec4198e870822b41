// libFuzzer target: any bytes read as ncdu's export either give a
// well-formed stream of entries or are refused with an offset inside the
// input, never a crash, a hang or unbounded memory. The events must nest
// (every Directory closed by one EndDirectory, the root's last), names must
// be single components without NUL bytes, and a plain (not gzip) input is
// refused at an offset no greater than its length.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/ncdu_reader.h"

namespace {

class Checker : public ravlin::NcduHandler {
  public:
    void Root(const ravlin::NcduEntry& root) override {
        Check(depth_ == 0 && !rooted_ && !root.name.empty());
        Check(root.name.find('\0') == std::string_view::npos);
        rooted_ = true;
        depth_ = 1;
    }
    void Directory(const ravlin::NcduEntry& d) override {
        Name(d.name);
        ++depth_;
        Check(depth_ <= ravlin::kMaxNcduDepth);
    }
    void File(const ravlin::NcduEntry& f) override {
        Name(f.name);
        Check(f.size < (uint64_t{1} << 62));
    }
    void EndDirectory() override {
        Check(depth_ > 0);
        --depth_;
    }
    bool Complete() const { return rooted_ && depth_ == 0; }
    static void Check(bool ok) {
        if (!ok) std::abort();
    }

  private:
    void Name(std::string_view name) {
        Check(rooted_ && depth_ > 0 && !name.empty() && name != "." && name != "..");
        Check(name.find('/') == std::string_view::npos);
        Check(name.find('\0') == std::string_view::npos);
        Check(name.size() <= ravlin::kMaxNcduText);
    }
    bool rooted_ = false;
    int depth_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ravlin::MemorySource source(data, size);
    Checker checker;
    bool compressed = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    try {
        compressed = ravlin::ReadNcduExport(source, checker);
        Checker::Check(checker.Complete());
    } catch (const ravlin::NcduError& error) {
        Checker::Check(compressed || !error.HasOffset() || error.Offset() <= size);
    }
    return 0;
}
