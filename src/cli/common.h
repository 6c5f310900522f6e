#pragma once
// Helpers shared by the verbs of lirn-header: arguments and paths, output, field names and
// values given on the command line, the JSON form of a header, and the user profile.
//
// Arguments arrive as the raw bytes of argv. main() turns each into a QString with argFromBytes,
// which keeps bytes that are not valid UTF-8 as escapes, so a path in code page 932 (a name
// unpacked from an archive made on Windows) still names its file: bytesFromArg gives the bytes
// back exactly. Text shown to people (displayUtf8) shows such a byte as U+FFFD.

#include "base/result.h"
#include "files/file_error.h"
#include "header/field_edits.h"
#include "header/field_table.h"
#include "settings/profile.h"
#include "text/codec.h"

#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lhp::cli {

struct GlobalOptions;

// ---- Arguments and paths ----------------------------------------------------------------------

// argv bytes to a QString: valid UTF-8 is decoded, every other byte b becomes U+DC00 + b (the
// escape of the code page 932 codec, so text::isEscape() recognises it).
QString argFromBytes(std::string_view bytes);
// The bytes argFromBytes was given.
std::string bytesFromArg(const QString& arg);
// UTF-8 for people: escapes and any other lone surrogate show as U+FFFD.
std::string displayUtf8(const QString& text);
// Bytes that should be UTF-8 (a path, a message holding one) with every invalid byte as U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// ---- Usage ------------------------------------------------------------------------------------

// Bad usage: the verb stops before any file is touched and the tool exits with ExitUsage.
struct UsageError {
    std::string message; // UTF-8, without the "lirn-header: " prefix
};
template <class T> using UsageResult = lhp::Result<T, UsageError>;
inline Failed<UsageError> usageError(std::string message) {
    return Failed<UsageError>{UsageError{std::move(message)}};
}

struct OptionSpec {
    const char* name; // with the dashes: "--set"
    bool takesValue = false;
};

// The options and operands of one verb, options in command-line order (so that a later --set
// of a field wins over an earlier --clear of it).
struct ParsedArgs {
    std::vector<std::pair<QString, QString>> options; // (name, value; empty for a flag)
    QStringList operands;

    bool has(const char* name) const;
    QStringList values(const char* name) const;
};

// Splits a verb's arguments. "--name VALUE" and "--name=VALUE" both give a value option its
// value; "--" ends the options; "-" alone is an operand. An option not in `specs`, a value
// option without its value or a flag given a value is a UsageError naming the verb.
UsageResult<ParsedArgs> parseArgs(const char* verb, const QStringList& args,
                                  std::initializer_list<OptionSpec> specs);

// ---- Output -----------------------------------------------------------------------------------

// Bytes to stdout exactly as given (no newline translation, no encoding).
void writeOut(std::string_view bytes);
// "lirn-header: " + message + "\n" on stderr; invalid UTF-8 in `message` shows as U+FFFD.
void printError(std::string_view message);
// printError(error.message) and ExitUsage.
int reportUsage(const UsageError& error);

// ---- Header fields ----------------------------------------------------------------------------

// A field name of the field table ("Title", "e-mail"): ASCII letter case is free.
UsageResult<header::Field> parseFieldName(const QString& name);

// "FIELD: U+1F600 cannot be written in code page 932"; for U+001A, that it would end the text.
std::string encodeErrorMessage(header::Field field, const text::EncodeError& error);

// A value given as UTF-8 (argument bytes, a catalogue cell), in code page 932; a character code
// page 932 cannot hold and U+001A are usage errors naming the field.
UsageResult<std::string> encodeFieldValue(header::Field field, std::string_view utf8);

using header::applyEdits;
using header::FieldEdits;
using header::overlayEdits;

// The --set FIELD=VALUE and --clear FIELD options of `args`, in their order.
UsageResult<FieldEdits> editsFromOptions(const ParsedArgs& args);

// Names of the fields whose new value holds both quote characters: such a value is written in
// apostrophes and reads back only up to its first apostrophe.
std::vector<std::string> fieldsWithBothQuotes(const FieldEdits& edits);

// ---- Text forms of a header -------------------------------------------------------------------

// A JSON string literal, quotes included: '"', '\\' and control characters escaped (\n, \r, \t,
// \b, \f, else \u00XX); everything else passed through. `utf8` must be valid UTF-8.
std::string jsonString(std::string_view utf8);

// One line of `read --json` (no line break): {"file": "...", "fields": {"Title": "...", ...}}
// with the sixteen fields in composition order, values in UTF-8, escapes as U+FFFD.
// `fileUtf8` is the path as given, for people (displayUtf8).
std::string headerJson(std::string_view fileUtf8, const header::FieldValues& values);

// Text that must stay on one line: '\\' -> "\\\\", CR -> "\\r", LF -> "\\n", TAB -> "\\t", other
// control characters and DEL -> "\\xHH". `utf8` must be valid UTF-8.
std::string escapeLine(std::string_view utf8);

// A code page 932 value for the terminal: toDisplayUtf8, then escapeLine.
std::string displayValue(std::string_view cp932);

// ---- Settings and the user profile ------------------------------------------------------------

// The settings file: --settings FILE, else the file the desktop program uses. Bytes.
std::string settingsFilePath(const GlobalOptions& global);

// The user profile as the desktop program reads it (defaults for missing keys; a missing file
// gives every default). A file that exists but cannot be read: CannotOpen.
files::Result<settings::Profile> loadProfile(const GlobalOptions& global);

// The profile's Name, Homepage, mail and generator as edits of Lirndby, HomePage, E-Mail and
// MidiDevice (the user defaults button).
FieldEdits profileEdits(const settings::Profile& profile);

// The edits a verb's --defaults (when given), then --set and --clear ask for, checked and
// resolved before any file is touched, with a warning for a value holding both quote characters.
// On failure the message is already printed and the result is the exit code: ExitUsage for an
// unknown field, a bad --set or a value code page 932 cannot hold, ExitFileFailed for a settings
// file that cannot be read.
lhp::Result<FieldEdits, int> editsFromCommandLine(const ParsedArgs& args,
                                                  const GlobalOptions& global);

} // namespace lhp::cli
