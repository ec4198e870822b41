// The reader of ncdu's JSON export. See ncdu_reader.h.
#include "scan/ncdu_reader.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "text/ascii.h"

namespace ravlin {

// The bare text is kept beside the full message so that a later catch can build the error anew
// with another place or a longer text, without a second "at byte N: " in front.
NcduError::NcduError(uint64_t offset, const std::string& text)
    : std::runtime_error("at byte " + std::to_string(offset) + ": " + text),
      text_(text),
      offset_(offset),
      hasOffset_(true) {}

NcduError::NcduError(const std::string& text) : std::runtime_error(text), text_(text) {}

std::size_t DescriptorSource::Read(uint8_t* into, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(descriptor_, into, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        // A signal that interrupts the read before it moved data has consumed nothing, so asking
        // again loses no bytes. Other failures carry no offset, since they say nothing about the
        // export's text.
        if (errno != EINTR) throw NcduError(std::string("cannot read: ") + std::strerror(errno));
    }
}

std::size_t MemorySource::Read(uint8_t* into, std::size_t n) {
    const std::size_t have = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - at_));
    // At the end have is 0 and memcpy is left out, because its pointers must be valid even for
    // zero bytes and an empty source may hold a null one.
    if (have > 0) std::memcpy(into, at_, have);
    at_ += have;
    return have;
}

namespace {

// Serves twice: as the chunk of compressed bytes GzipSource asks for and as the parser's window on
// the text. For a compressed export both buffers exist at once.
constexpr std::size_t kBufferSize = 64 * 1024;
// The largest size a catalog holds: 31 bits in "size2g" above 31 in "size".
constexpr uint64_t kMaxCatalogSize = (uint64_t{1} << 62) - 1;

// How far an export may swell when it is inflated: exports written by ncdu
// shrink between 4 and 12 times with gzip; deflate's limit is about 1,000.
// The first bytes are not checked, so that small files pass whatever their
// ratio.
constexpr uint64_t kMostInflation = 100;
// 64 MiB, or 67,108,864 bytes of inflated data; the ratio is looked at from the first byte beyond
// that.
constexpr uint64_t kMostInflatedUnchecked = 64 * 1024 * 1024;

// The bytes already read from the source (to tell gzip from text), then
// the rest of the source.
class PrefixedSource : public ByteSource {
  public:
    PrefixedSource(ByteSource& rest, const uint8_t* prefix, std::size_t n)
        : rest_(rest), prefix_(prefix, prefix + n) {}
    // A call that meets the prefix returns at most what is left of it, even if n is larger, and
    // does not go on to the rest. Such a short read is allowed by ByteSource; only 0 means the
    // end, and with the prefix used up that answer comes from rest_.
    std::size_t Read(uint8_t* into, std::size_t n) override {
        if (at_ < prefix_.size()) {
            const std::size_t have = std::min(n, prefix_.size() - at_);
            std::memcpy(into, prefix_.data() + at_, have);
            at_ += have;
            return have;
        }
        return rest_.Read(into, n);
    }

  private:
    ByteSource& rest_;
    std::vector<uint8_t> prefix_;
    std::size_t at_ = 0;
};

// A gzip stream inflated as it is read; members written one after another
// (as `cat a.gz b.gz` makes them) are read as one stream.
class GzipSource : public ByteSource {
  public:
    // The zeroed stream_ makes zlib use its own allocator and start without input. If inflateInit2
    // fails, the constructor throws and the destructor does not run, so inflateEnd is called only
    // for a stream that was set up.
    explicit GzipSource(ByteSource& compressed) : in_(compressed), buffer_(kBufferSize) {
        // 15 + 16: the gzip wrapper, with a window of up to 32 KiB.
        if (::inflateInit2(&stream_, 15 + 16) != Z_OK)
            throw NcduError("cannot start decompressing (out of memory)");
    }
    ~GzipSource() override { ::inflateEnd(&stream_); }
    // zlib's inner state is owned through stream_ and points back to it; a copy would share that
    // state and end it twice.
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    // Returns as soon as some bytes were made, and 0 only at the true end. One inflate call may
    // make nothing, for instance while it reads a header or an empty member, so the loop goes on
    // until output appears; returning 0 there would look like the end of the export.
    std::size_t Read(uint8_t* into, std::size_t n) override {
        stream_.next_out = into;
        stream_.avail_out = static_cast<uInt>(n);
        while (stream_.avail_out == n && !done_) {
            if (stream_.avail_in == 0) {
                const std::size_t got = in_.Read(buffer_.data(), buffer_.size());
                if (got == 0) {
                    // The input may end only right after a complete member. The flag starts false
                    // and is cleared before each inflate call, so an end within a header, the data
                    // or the trailing checksum is reported as a cut file.
                    if (!betweenMembers_)
                        throw NcduError("the gzip data ends early, at byte " +
                                        std::to_string(read_) + " of the compressed file");
                    done_ = true;
                    break;
                }
                // read_ counts whole chunks as they are fetched, so it runs ahead of what inflate
                // has used by avail_in bytes. The damage message subtracts that remainder.
                read_ += got;
                stream_.next_in = buffer_.data();
                stream_.avail_in = static_cast<uInt>(got);
            }
            betweenMembers_ = false;
            const int status = ::inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                // Input left in buffer_ after this member stays in next_in and avail_in, which
                // inflateReset does not touch, so the next member starts from the very next byte.
                betweenMembers_ = true;
                ::inflateReset(&stream_);
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                // With 65,536 bytes fetched and 1,000 of them unused, the place given is byte
                // 64,536 of the compressed file. Z_BUF_ERROR does not come here: it means only
                // that inflate could make no progress, and the loop then fetches more input.
                const uint64_t at = read_ - stream_.avail_in;
                throw NcduError(std::string("the gzip data is damaged (") +
                                (stream_.msg != nullptr ? stream_.msg : "unreadable") +
                                ") at byte " + std::to_string(at) + " of the compressed file");
            }
        }
        const std::size_t made = n - stream_.avail_out;
        // Dividing inflated_ instead of multiplying read_ cannot overflow. For example,
        // 100,000,000 bytes made from 900,000 give 1,000,000 > 900,000 and are refused; made from
        // 10,000,000 they pass.
        inflated_ += made;
        // A real export shrinks about tenfold; data that swells far more is
        // a decompression bomb, refused before it fills memory and disk.
        if (inflated_ > kMostInflatedUnchecked && inflated_ / kMostInflation > read_)
            throw NcduError("the gzip data inflates more than " + std::to_string(kMostInflation) +
                            " times (" + std::to_string(read_) + " bytes to over " +
                            std::to_string(inflated_) +
                            "), far more than an export does; it was not read further");
        return made;
    }

  private:
    ByteSource& in_;
    std::vector<uint8_t> buffer_;
    z_stream stream_{};
    uint64_t read_ = 0;
    uint64_t inflated_ = 0;
    bool betweenMembers_ = false;
    bool done_ = false;
};

// What an object says of the entry it describes.
struct Info {
    // The entry's name is a view into the parser's name_, so it holds only until the next object's
    // name is read. A handler that needs it longer has to copy it.
    NcduEntry entry;
    uint64_t nameOffset = 0;
    bool hasName = false;
    bool directory = false;  // an object for a directory not entered
};

// A recursive-descent parser over one refillable buffer. Export checks the frame around the tree
// and calls Tree, which reads entries through Object and hands them to the handler at once. The
// three strings are reused from entry to entry, so their storage is not allocated anew each time.
class Parser {
  public:
    Parser(ByteSource& source, NcduHandler& handler)
        : source_(source), handler_(handler), buffer_(kBufferSize) {}

    void Export();

  private:
    // -1 at the end of the input.
    int Peek() {
        if (at_ == end_) Fill();
        return at_ < end_ ? buffer_[at_] : -1;
    }
    // Takes a byte but does not move at the end of input. After a successful Get at_ is at least
    // 1, even if Peek has just refilled the buffer, so a caller may step back with --at_ once to
    // make an error point at the byte it refused.
    int Get() {
        const int c = Peek();
        if (c >= 0) ++at_;
        return c;
    }
    // To be called only when the buffer is used up, as the old bytes are dropped. base_ advances
    // by their number first, which keeps Offset continuous: after a buffer of 65,536 bytes the
    // next one starts at that offset. Once the source has answered 0 it is not asked again, and
    // further calls change nothing.
    void Fill() {
        base_ += end_;
        at_ = end_ = 0;
        if (!atEnd_) {
            end_ = source_.Read(buffer_.data(), buffer_.size());
            atEnd_ = end_ == 0;
        }
    }
    uint64_t Offset() const { return base_ + at_; }
    [[noreturn]] void Fail(const std::string& text) const { throw NcduError(Offset(), text); }
    [[noreturn]] void FailAt(uint64_t offset, const std::string& text) const {
        throw NcduError(offset, text);
    }
    // Peeks once more to tell a wrong byte from the end of input. Callers that took the byte with
    // Get put it back first, so that the offset names that byte and not the one after it.
    [[noreturn]] void Unexpected(const char* expected) {
        const int c = Peek();
        if (c < 0) Fail(std::string("the export ends early; expected ") + expected);
        Fail(std::string("expected ") + expected);
    }

    void SkipSpace() {
        for (;;) {
            const int c = Peek();
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++at_;
        }
    }
    void Expect(char c, const char* expected) {
        SkipSpace();
        // Peek gives 0 to 255 or -1, so the char is made unsigned before comparing; a plain char
        // may be negative.
        if (Peek() != static_cast<unsigned char>(c)) Unexpected(expected);
        ++at_;
    }

    void String(std::string* out);
    uint32_t Hex4();
    uint64_t Magnitude(const char* key);
    void SkipNumber();
    void SkipLiteral(const char* word);
    void SkipValue(int depth);
    void Object(Info& info);
    void CheckName(const Info& info, bool root) const;
    void EndDirectory();
    void Tree();

    ByteSource& source_;
    NcduHandler& handler_;
    std::vector<uint8_t> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    uint64_t base_ = 0;  // the offset of buffer_[0]
    bool atEnd_ = false;
    std::string key_;
    std::string name_;
    std::string excluded_;
};

// A quoted text, the opening quote next; into *out (nullptr: skipped).
void Parser::String(std::string* out) {
    SkipSpace();
    if (Peek() != '"') Unexpected("a text in quotes");
    ++at_;
    // The offset of the first byte after the quote; a text that is too long is reported here, not
    // where the limit was crossed.
    const uint64_t start = Offset();
    if (out != nullptr) out->clear();
    std::size_t length = 0;
    auto append = [&](const char* bytes, std::size_t n) {
        length += n;
        if (length > kMaxNcduText)
            FailAt(start, "a text longer than " + std::to_string(kMaxNcduText) + " bytes");
        if (out != nullptr) out->append(bytes, n);
    };
    for (;;) {
        // The run of plain bytes up to the next quote or backslash at once.
        if (at_ == end_) Fill();
        if (at_ == end_) Fail("the export ends inside a text");
        // run points into buffer_ and is good only until the next Fill, so the bytes are appended
        // before anything else is read. The run also stops at a NUL, which is then refused below.
        const uint8_t* run = buffer_.data() + at_;
        const std::size_t available = end_ - at_;
        std::size_t n = 0;
        while (n < available && run[n] != '"' && run[n] != '\\' && run[n] != 0) ++n;
        append(reinterpret_cast<const char*>(run), n);
        at_ += n;
        // The buffer ended before the text did: the loop refills it and goes on with the same
        // text. Without this, Get would take the first byte of the next buffer as a quote or a
        // backslash.
        if (n == available) continue;
        const int c = Get();
        if (c == '"') return;
        if (c == 0) FailAt(Offset() - 1, "a NUL byte in a text");
        const int escape = Get();
        char one;
        switch (escape) {
            case '"':
                one = '"';
                break;
            case '\\':
                one = '\\';
                break;
            case '/':
                one = '/';
                break;
            case 'b':
                one = '\b';
                break;
            case 'f':
                one = '\f';
                break;
            case 'n':
                one = '\n';
                break;
            case 'r':
                one = '\r';
                break;
            case 't':
                one = '\t';
                break;
            case 'u': {
                // Both the backslash and the 'u' have been taken, so the escape began two bytes
                // back. Offsets count from the start of the input, so this holds even when the two
                // lay in different buffers.
                const uint64_t escapeAt = Offset() - 2;
                uint32_t code = Hex4();
                if (code >= 0xDC00 && code <= 0xDFFF)
                    FailAt(escapeAt, "a \\u escape of a lone low surrogate");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (Get() != '\\' || Get() != 'u')
                        FailAt(escapeAt, "a \\u escape of a high surrogate without its pair");
                    const uint32_t low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        FailAt(escapeAt, "a \\u escape of a high surrogate without its pair");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                // Refused like a raw NUL, so that an escape cannot bring into a name a byte that
                // is not allowed there directly.
                if (code == 0) FailAt(escapeAt, "a NUL byte (\\u0000) in a text");
                char utf8[4];
                std::size_t bytes;
                // The first byte's high bits tell the length and each further byte carries six
                // bits: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. Lone surrogates were
                // refused above, so the three-byte case does not meet them.
                if (code < 0x80) {
                    utf8[0] = static_cast<char>(code);
                    bytes = 1;
                } else if (code < 0x800) {
                    utf8[0] = static_cast<char>(0xC0 | (code >> 6));
                    utf8[1] = static_cast<char>(0x80 | (code & 0x3F));
                    bytes = 2;
                } else if (code < 0x10000) {
                    utf8[0] = static_cast<char>(0xE0 | (code >> 12));
                    utf8[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    utf8[2] = static_cast<char>(0x80 | (code & 0x3F));
                    bytes = 3;
                } else {
                    utf8[0] = static_cast<char>(0xF0 | (code >> 18));
                    utf8[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                    utf8[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    utf8[3] = static_cast<char>(0x80 | (code & 0x3F));
                    bytes = 4;
                }
                append(utf8, bytes);
                // Goes on with the outer loop, because these bytes are already appended; the
                // append after the switch is for the one-byte escapes.
                continue;
            }
            case -1:
                Fail("the export ends inside a text");
            default:
                FailAt(Offset() - 2, "an unknown escape in a text");
        }
        append(&one, 1);
    }
}

// Reads the digits one at a time through Get, so an escape may lie across two buffers. Both cases
// of letters depend on HexDigitValue; a negative result covers the end of input as well, which is
// told apart for the message.
uint32_t Parser::Hex4() {
    uint32_t code = 0;
    for (int k = 0; k < 4; ++k) {
        const int c = Get();
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            if (c < 0) Fail("the export ends inside a text");
            FailAt(Offset() - 1, "a \\u escape needs four hexadecimal digits");
        }
        code = code * 16 + static_cast<uint32_t>(digit);
    }
    return code;
}

// The digits of a whole number (no sign), as the value of key.
uint64_t Parser::Magnitude(const char* key) {
    const uint64_t start = Offset();
    int c = Peek();
    // Spaces are not skipped here, so the caller must stand on the first digit. The temporary
    // string behind c_str() lives until Unexpected has thrown, and its text is copied into the
    // error.
    if (c < '0' || c > '9') Unexpected((std::string("a whole number for \"") + key + "\"").c_str());
    uint64_t value = 0;
    while (c >= '0' && c <= '9') {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a last digit 5 still fits and gives UINT64_MAX; with 6 the bound
        // drops to 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) FailAt(start, "a number beyond 64 bits");
        value = value * 10 + digit;
        ++at_;
        c = Peek();
    }
    // Without this test 1.5 would be read as 1 and the error would come later, at the '.', as a
    // missing comma.
    if (c == '.' || c == 'e' || c == 'E')
        FailAt(start, std::string("\"") + key + "\" is not a whole number");
    return value;
}

// The value is dropped, so only its extent matters: the run of characters that numbers are made
// of, with at least one digit among them.
void Parser::SkipNumber() {
    if (Peek() == '-') ++at_;
    bool digits = false;
    for (int c = Peek();
         (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
         c = Peek()) {
        digits = digits || (c >= '0' && c <= '9');
        ++at_;
    }
    if (!digits) Unexpected("a number");
}

void Parser::SkipLiteral(const char* word) {
    for (const char* w = word; *w != '\0'; ++w) {
        if (Peek() != static_cast<unsigned char>(*w)) Unexpected(word);
        ++at_;
    }
}

// Any value, checked but not kept.
void Parser::SkipValue(int depth) {
    SkipSpace();
    const int c = Peek();
    if (c == '"') {
        String(nullptr);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        SkipNumber();
    } else if (c == 't') {
        SkipLiteral("true");
    } else if (c == 'f') {
        SkipLiteral("false");
    } else if (c == 'n') {
        SkipLiteral("null");
    } else if (c == '[' || c == '{') {
        // The nesting here uses the call stack, one call per level, so this bound also limits the
        // stack. depth is 0 for an outermost value, which allows kMaxSkippedDepth arrays or
        // objects within each other.
        if (depth >= kMaxSkippedDepth)
            Fail("a value nested deeper than " + std::to_string(kMaxSkippedDepth) + " levels");
        const bool object = c == '{';
        const char close = object ? '}' : ']';
        ++at_;
        SkipSpace();
        // The empty form is handled apart, because the loop demands a value after the bracket and
        // after each comma. That is also what refuses a trailing comma, as in [1,].
        if (Peek() == close) {
            ++at_;
            return;
        }
        for (;;) {
            if (object) {
                String(nullptr);
                Expect(':', "':'");
            }
            SkipValue(depth + 1);
            SkipSpace();
            const int next = Get();
            if (next == close) return;
            if (next != ',') {
                if (next >= 0) --at_;
                Unexpected(object ? "',' or '}'" : "',' or ']'");
            }
        }
    } else {
        Unexpected("a value");
    }
}

// An entry's object, its '{' next.
void Parser::Object(Info& info) {
    Expect('{', "an entry's object");
    // Forgets the previous entry, whose Info the caller passes in again; otherwise a missing
    // "asize" or "mtime" would take over the last entry's. name_ may still hold the old name, but
    // hasName guards its use.
    info = Info();
    bool hasMode = false;
    uint64_t mode = 0;
    excluded_.clear();
    SkipSpace();
    if (Peek() == '}') {
        ++at_;
    } else {
        for (;;) {
            String(&key_);
            Expect(':', "':'");
            SkipSpace();
            // Keys may come in any order, and if one is repeated the last value counts. The
            // decision between file and directory therefore waits until the object has closed.
            if (key_ == "name") {
                info.nameOffset = Offset();
                // String would refuse this too, but without saying which key was wrong.
                if (Peek() != '"') Unexpected("a text for \"name\"");
                String(&name_);
                info.hasName = true;
            } else if (key_ == "asize") {
                const uint64_t at = Offset();
                if (Peek() == '-') FailAt(at, "a negative size");
                info.entry.size = Magnitude("asize");
                if (info.entry.size > kMaxCatalogSize)
                    FailAt(at, "a size beyond what a catalog holds (2^62 bytes)");
            } else if (key_ == "mtime") {
                const bool negative = Peek() == '-';
                if (negative) ++at_;
                // The sign was taken above, so this reads digits alone. Magnitudes past INT64_MAX
                // are cut to it, and the negation below cannot overflow, since -INT64_MAX is
                // representable.
                const uint64_t seconds = Magnitude("mtime");
                // Dates outside what a catalog holds read as no date anyway.
                const int64_t limit = INT64_MAX;
                const int64_t magnitude =
                    seconds > static_cast<uint64_t>(limit) ? limit : static_cast<int64_t>(seconds);
                info.entry.mtime = negative ? -magnitude : magnitude;
                info.entry.hasDate = true;
            } else if (key_ == "mode") {
                mode = Magnitude("mode");
                hasMode = true;
            } else if (key_ == "excluded") {
                if (Peek() != '"') Unexpected("a text for \"excluded\"");
                String(&excluded_);
            } else {
                SkipValue(0);
            }
            SkipSpace();
            const int next = Get();
            if (next == '}') break;
            if (next != ',') {
                if (next >= 0) --at_;
                Unexpected("',' or '}'");
            }
        }
    }
    if (!info.hasName) FailAt(Offset() - 1, "an entry without a \"name\"");
    // Set after the loop, when name_ no longer changes; a view taken earlier could dangle if a
    // repeated "name" made the string grow.
    info.entry.name = name_;
    constexpr uint64_t kTypeBits = 0170000;
    constexpr uint64_t kDirectoryType = 0040000;
    // The mask leaves the file type of a Unix mode. A mode of 16877 (octal 40755) leaves 0040000,
    // a directory; 33188 (octal 100644) leaves 0100000 and counts as a file unless "excluded" says
    // otherwise.
    info.directory = (hasMode && (mode & kTypeBits) == kDirectoryType) || excluded_ == "otherfs" ||
                     excluded_ == "kernfs" || excluded_ == "frmlnk";
}

// Must run before the next Object call, as it looks at name_ through the entry. For the root only
// emptiness is refused: it may be a path or ".", while the names below it have to be single path
// components.
void Parser::CheckName(const Info& info, bool root) const {
    const std::string_view name = info.entry.name;
    if (name.empty()) FailAt(info.nameOffset, "an empty name");
    if (root) return;
    if (name == "." || name == "..") FailAt(info.nameOffset, "the name '" + name_ + "'");
    if (name.find('/') != std::string_view::npos) FailAt(info.nameOffset, "a name with '/' in it");
}

// A fault the handler finds in a directory's entries is placed at the
// directory's end.
void Parser::EndDirectory() {
    // The closing ']' or '}' was the last byte taken, so it lies one back. The place is noted
    // before the handler runs.
    const uint64_t end = Offset() > 0 ? Offset() - 1 : 0;
    try {
        handler_.EndDirectory();
    } catch (const NcduError& error) {
        // An error that already knows its place passes unchanged. Exceptions of other types, such
        // as a handler's request to stop, are not caught here at all.
        if (error.HasOffset()) throw;
        FailAt(end, error.Text());
    }
}

// The root directory and everything in it, without recursion.
void Parser::Tree() {
    Expect('[', "the root directory's array");
    Info info;
    Object(info);
    CheckName(info, true);
    handler_.Root(info.entry);
    // Counts the open directory arrays, the root's included. It stands in for a call stack, so
    // deep trees cost the parser one integer; the handler keeps whatever it needs per level.
    int depth = 1;
    while (depth > 0) {
        SkipSpace();
        const int c = Get();
        if (c == ']') {
            EndDirectory();
            --depth;
            continue;
        }
        if (c != ',') {
            if (c >= 0) --at_;
            Unexpected("',' or ']' in a directory");
        }
        SkipSpace();
        if (Peek() == '[') {
            // Tested before the bracket is taken, so the error points at it. With 4096 arrays
            // open, the next one is refused.
            if (depth >= kMaxNcduDepth)
                Fail("directories nested deeper than " + std::to_string(kMaxNcduDepth) + " levels");
            ++at_;
            Object(info);
            CheckName(info, false);
            handler_.Directory(info.entry);
            ++depth;
        } else if (Peek() == '{') {
            Object(info);
            CheckName(info, false);
            if (info.directory) {
                handler_.Directory(info.entry);
                // The directory is opened and closed at once, so the handler sees the same pairing
                // as for an empty array. depth stays as it is, because no array was opened and no
                // ']' will follow.
                EndDirectory();
            } else {
                handler_.File(info.entry);
            }
        } else {
            Unexpected("a file's object or a directory's array");
        }
    }
}

void Parser::Export() {
    SkipSpace();
    if (Peek() != '[') Unexpected("'[' (is this an export written by ncdu -o?)");
    ++at_;
    SkipSpace();
    const uint64_t versionAt = Offset();
    const uint64_t major = Magnitude("major version");
    if (major != 1)
        FailAt(versionAt, "format version " + std::to_string(major) +
                              " (only version 1 is read: export the tree with ncdu -o)");
    Expect(',', "','");
    SkipSpace();
    // The minor number is only required to start with a digit; its value is not looked at.
    if (Peek() < '0' || Peek() > '9') Unexpected("the minor version number");
    SkipNumber();
    Expect(',', "','");
    SkipSpace();
    // SkipValue would take a value of any kind, so the object is demanded here first.
    if (Peek() != '{') Unexpected("the metadata object");
    SkipValue(0);
    Expect(',', "','");
    Tree();
    // Elements a later minor version may add.
    for (;;) {
        SkipSpace();
        const int c = Get();
        if (c == ']') break;
        if (c != ',') {
            if (c >= 0) --at_;
            Unexpected("',' or ']'");
        }
        SkipValue(0);
    }
    SkipSpace();
    // Only white space may follow the closing bracket. Peeking to the very end also makes a gzip
    // stream read its last checksum, so damage or a cut there is still noticed.
    if (Peek() >= 0) Fail("more after the end of the export");
}

}  // namespace

bool ReadNcduExport(ByteSource& source, NcduHandler& handler) {
    // The first bytes decide: gzip's magic number 1F 8B, or text.
    uint8_t head[2];
    std::size_t have = 0;
    // A source may return a single byte at a time, so it is asked until both are there or it ends.
    // An input shorter than two bytes is treated as text and fails in the parser.
    while (have < sizeof head) {
        const std::size_t got = source.Read(head + have, sizeof head - have);
        if (got == 0) break;
        have += got;
    }
    // Puts the bytes taken for the test back in front, since both gzip and the parser need to see
    // the input from its first byte.
    PrefixedSource whole(source, head, have);
    if (have == 2 && head[0] == 0x1F && head[1] == 0x8B) {
        GzipSource inflated(whole);
        try {
            Parser(inflated, handler).Export();
        } catch (const NcduError& error) {
            // Faults of the gzip layer and failed reads come without an offset and already say
            // where they lie, if known. The others count inflated bytes, which the added note
            // makes clear; Text() is used so that the place is not written twice.
            if (!error.HasOffset()) throw;
            throw NcduError(error.Offset(), error.Text() + " (counting the decompressed bytes)");
        }
        return true;
    }
    Parser(whole, handler).Export();
    return false;
}

}  // namespace ravlin
