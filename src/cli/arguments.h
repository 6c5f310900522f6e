#pragma once
// Pieces of the verbs' command lines that several verbs share: flags, the file operands, the
// field edits (--set, --clear, --defaults), the --encoding of catalogues, and the settings file
// with the user profile. Arguments stay bytes from argv to the system call.

#include "base/result.h"
#include "batch/catalogue.h"
#include "batch/data_files.h"
#include "batch/field_edits.h"
#include "cli/verbs.h"
#include "files/file_error.h"
#include "settings/profile.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lhp::cli {

// A flag that takes no value ("--replace=yes" is bad usage).
void addFlag(CLI::App& command, const char* name, bool& flag, const char* description);

// --stack (the new header block above everything, as the desktop program writes it) and
// --replace (what happens without --stack; accepted so that older command lines still run).
// The two exclude each other.
void addStackOptions(CLI::App& command, bool& stack, bool& replace);

// The operands of a verb (files, paths), one or more unless `optional`.
void addOperands(CLI::App& command, const char* name, std::vector<std::string>& operands,
                 const char* description, bool optional = false);

// --set FIELD=VALUE, --clear FIELD and --defaults of one verb.
struct EditOptions {
    CLI::App* command = nullptr;
    CLI::Option* set = nullptr;
    CLI::Option* clear = nullptr;
    std::vector<std::string> sets;
    std::vector<std::string> clears;
    bool defaults = false;
};
void addEditOptions(CLI::App& command, EditOptions& options);

// The edits --defaults (when given), then --set and --clear in their command-line order ask
// for, checked before any file is touched, with a warning for a value holding both quote
// characters. On failure the message is already printed and the result is the exit code:
// ExitUsage for an unknown field, a bad --set or a value code page 932 cannot hold,
// ExitFileFailed for a settings file that cannot be read.
Result<batch::FieldEdits, int> editsFromCommandLine(const EditOptions& options,
                                                    const GlobalOptions& global);

// --fields F,F,... of a verb: field names or captions, comma-separated, read after parsing with
// batch::parseFieldList.
void addFieldsOption(CLI::App& command, std::string& fields, const char* description);

// -r/--recursive and --ext EXT (repeatable) of a verb that takes folders. After parsing, hand
// `options` to expandPaths(); its failures are reported with the other failures of the run.
using batch::expandPaths;
using batch::WalkOptions;
void addWalkOptions(CLI::App& command, WalkOptions& options);

// The edits of --set-if-empty FIELD=VALUE options, checked as editsFromCommandLine checks --set
// (failures printed, ExitUsage).
Result<batch::FieldEdits, int> editsWhereEmpty(const std::vector<std::string>& given);

// --encoding utf8|cp932 of a catalogue.
void addEncodingOption(CLI::App& command, std::string& encoding);
// The encoding given, nothing when none was; a bad name is printed and gives ExitUsage.
Result<std::optional<batch::CatalogueEncoding>, int> chosenEncoding(const char* verb,
                                                                    const std::string& name);

// The settings file: --settings FILE, else the file the desktop program uses. Bytes.
std::string settingsFilePath(const GlobalOptions& global);

// The settings file at `path`, loaded. A missing file gives an empty store. On failure the
// message is printed and the result is the exit code: ExitFileFailed for a file that is not a
// regular file, is larger than 64 MiB or cannot be read.
Result<settings::IniStore, int> openSettings(const std::string& path);

// The user profile as the desktop program reads it (defaults for missing keys; a missing file
// in the default location gives every default). On failure the message is printed and the
// result is the exit code: ExitUsage when the file --settings names does not exist (only
// `profile --set` creates one), else as openSettings.
Result<settings::Profile, int> loadProfile(const GlobalOptions& global);

} // namespace lhp::cli
