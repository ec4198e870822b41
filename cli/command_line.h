// The frame of the command line: each command's options are declared once,
// with their help text, and parsed into a ParsedArgs; errors are thrown as
// CommandError and become a message on standard error and an exit status.
//
// Exit statuses: 0 done (or found), 1 nothing found, 2 error. Data goes to
// standard output, messages to standard error. A closed standard output
// (EPIPE) ends the program quietly with status 0.
#pragma once

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/names.h"

namespace ravlin::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNothing = 1;
inline constexpr int kExitError = 2;

// A failure that ends the command: message (without the "ravlin: " prefix)
// and exit status.
class CommandError : public std::runtime_error {
  public:
    explicit CommandError(const std::string& message, int status = kExitError)
        : std::runtime_error(message), status_(status) {}
    int Status() const { return status_; }

  private:
    int status_;
};

struct OptionInfo {
    const char* name;       // "--threads"
    const char* shortName;  // "-o" or nullptr
    const char* valueName;  // "N", or nullptr for a flag
    const char* help;
};

struct CommandInfo {
    const char* name;
    const char* synopsis;                  // "NAME ROOT [--cross-mounts] [--threads N]"
    const char* summary;                   // one line for the tool's help
    const char* description;               // paragraphs for the command's --help
    std::vector<const char*> positionals;  // names of required arguments, in order
    int optionalPositionals;               // how many further arguments may follow
    std::vector<OptionInfo> options;
    int (*run)(const struct ParsedArgs& args);
};

struct ParsedArgs {
    const CommandInfo* command = nullptr;
    std::vector<std::string> positionals;
    std::map<std::string, std::string> values;  // option name -> last value ("" for a flag)
    std::map<std::string, std::vector<std::string>> allValues;  // every value, in order
    std::string catalogDirectory;                               // absolute (catalog_directory.h)
    bool inCatalogDirectory = false;  // it exists and is the current directory

    bool Has(const std::string& option) const { return values.count(option) != 0; }
    std::string Value(const std::string& option, const std::string& fallback = "") const;
    // Every value of an option given more than once (empty when not given).
    std::vector<std::string> Values(const std::string& option) const;
};

const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(const std::string& name);

// " (did you mean 'find'?)" when typed looks like a mistyped candidate
// (a small edit away, or the start of just one), else the empty text.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates);

// Parses a command's arguments (after the command name). Throws
// CommandError on unknown options and wrong argument counts; returns false
// when --help was asked for (the help has then been printed).
bool ParseCommandArgs(const CommandInfo& command, const std::vector<std::string>& args,
                      ParsedArgs* parsed);

// The tool's help; catalogDirectory and source name the catalog directory
// in use (nothing is said about it when it is empty).
void PrintToolHelp(std::FILE* out, const std::string& catalogDirectory = std::string(),
                   const std::string& source = std::string());
void PrintCommandHelp(const CommandInfo& command, std::FILE* out);

// Standard output, written in full; a closed pipe ends the program quietly.
void Out(const std::string& text);
void OutFlush();
// Messages are shown through ShownMessage (platform/posix/names.h).
// Messages name a path the user typed as it was typed: the commands work
// with its absolute form (they run in the catalog directory), and each
// message has that form replaced by the typed text.
void ShowPathAsTyped(const std::string& absolute, const std::string& typed);
// A message on standard error, shown as above, prefixed with "ravlin: "
// unless it begins with the command ("ravlin find: ...").
void Warn(const std::string& message);
// The warning for a catalog that a search across catalogs could not read
// and went past: "FILE skipped: CAUSE", naming the file once even when the
// cause, as the engine words it, begins with the file's name.
void WarnSkipped(const std::string& file, const std::string& reason);

// Whether standard error is a terminal that may show a live progress line
// (not with NO_COLOR set or TERM=dumb).
bool ProgressAllowed();

// Text shown to the user for stored bytes: decoded to UTF-8 (Windows-1252
// when not valid UTF-8) with control characters escaped.
std::string Shown(const std::string& bytes);
// Stored bytes as a field of a command's text output: as Shown, with a
// backslash inside a name written "\\" so that each field reads back one
// way. backslashSeparates: the bytes are a path of a catalog written on
// Windows, whose backslashes are separators and stay single.
std::string ShownField(std::string_view bytes, bool backslashSeparates = false);

// The commands.
int RunScan(const ParsedArgs& args);
int RunRescan(const ParsedArgs& args);
int RunList(const ParsedArgs& args);
int RunLs(const ParsedArgs& args);
int RunFind(const ParsedArgs& args);
int RunExport(const ParsedArgs& args);
int RunImport(const ParsedArgs& args);
int RunInfo(const ParsedArgs& args);
int RunRemove(const ParsedArgs& args);
int RunDupes(const ParsedArgs& args);
int RunDiff(const ParsedArgs& args);
int RunMount(const ParsedArgs& args);
int RunUmount(const ParsedArgs& args);

}  // namespace ravlin::cli
