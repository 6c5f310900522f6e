/*
 * Converts between raw argument bytes and QString, parses a verb's options, writes output and
 * errors, and builds checked field edits from --set, --clear and --defaults. It also renders
 * header values as JSON or as one-line escaped text. A byte that is not part of valid UTF-8
 * travels in a QString as the single code unit 0xDC00 plus that byte, and bytesFromArg turns
 * escape units back into bytes, so a path that is not UTF-8 keeps its bytes through argFromBytes
 * and back. parseArgs keeps options in command-line order, and editsFromOptions walks them in that
 * order, so a later --set or --clear of a field replaces an earlier one.
 */
#include "cli/common.h"

#include "cli/verbs.h"
#include "settings/ini_store.h"
#include "settings/settings_path.h"

#include <cstdio>

namespace lhp::cli {

namespace {

// Reported as a value that code page 932 cannot hold or that is not valid UTF-8.
constexpr char32_t replacementCharacter = 0xFFFD;

std::u16string_view utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

// The length of the valid UTF-8 character at the start of `bytes`, or 0 when the bytes there are
// not one (a stray or cut-short sequence, an overlong form, an encoded surrogate). Qt decodes and
// encodes; a sequence is valid exactly when it comes back as the same bytes.
std::size_t validCharLength(std::string_view bytes) {
    // Callers pass a non-empty view. Any byte below 0x80 is a complete character.
    if (static_cast<unsigned char>(bytes[0]) < 0x80)
        return 1;
    // The shortest length that round-trips wins. Example: "\xC3\xA9" round-trips at length 2.
    // "\xC3x" and longer candidates decode to U+FFFD and come back as other bytes, so the result
    // is 0: \xC3 is escaped and 'x' is read next.
    for (std::size_t length = 2; length <= 4 && length <= bytes.size(); ++length) {
        const QByteArray candidate(bytes.data(), static_cast<qsizetype>(length));
        if (QString::fromUtf8(candidate).toUtf8() == candidate)
            return length;
    }
    return 0;
}

} // namespace

// ---- Arguments and paths ----------------------------------------------------------------------

QString argFromBytes(std::string_view bytes) {
    const QByteArray whole(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString text = QString::fromUtf8(whole);
    // Fast path: when the whole input round-trips, no byte needs an escape.
    if (text.toUtf8() == whole)
        return text; // all valid: the usual case
    text.clear();
    while (!bytes.empty()) {
        const std::size_t length = validCharLength(bytes);
        if (length == 0) {
            // Example: a stray byte 0xFF becomes U+DCFF.
            text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
        } else {
            text += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

std::string bytesFromArg(const QString& arg) {
    std::string out;
    out.reserve(static_cast<std::size_t>(arg.size()));
    // Ordinary units are converted in runs by flushRun with one toUtf8 call. Only an escape unit
    // ends a run early.
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        const QByteArray run = QStringView(arg).mid(runStart, end - runStart).toUtf8();
        out.append(run.constData(), static_cast<std::size_t>(run.size()));
    };
    for (qsizetype i = 0; i < arg.size(); ++i) {
        const char16_t unit = arg[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < arg.size() && arg[i + 1].isLowSurrogate()) {
            ++i; // a pair: its second half may lie in the escapes' range (U+10080 is D800 DC80)
        } else if (text::isEscape(unit)) {
            flushRun(i);
            // U+DCFF minus 0xDC00 gives the byte 0xFF back.
            out += static_cast<char>(unit - 0xDC00);
            runStart = i + 1;
        }
    }
    flushRun(arg.size());
    return out;
}

std::string displayUtf8(const QString& text) {
    return text::toDisplayUtf8(utf16(text));
}

std::string sanitizeUtf8(std::string_view bytes) {
    // Qt replaces each invalid sequence with U+FFFD, so the result is always valid UTF-8, which
    // printError relies on.
    const QByteArray utf8 =
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// ---- Usage ------------------------------------------------------------------------------------

bool ParsedArgs::has(const char* name) const {
    // options holds (name, value) pairs in command-line order, and the search is linear.
    for (const auto& option : options)
        if (option.first == QLatin1String(name))
            return true;
    return false;
}

QStringList ParsedArgs::values(const char* name) const {
    QStringList result;
    // Collects every occurrence, in order, so repeated options are all kept.
    for (const auto& option : options)
        if (option.first == QLatin1String(name))
            result += option.second;
    return result;
}

UsageResult<ParsedArgs> parseArgs(const char* verb, const QStringList& args,
                                  std::initializer_list<OptionSpec> specs) {
    ParsedArgs parsed;
    const std::string prefix = std::string(verb) + ": ";
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Everything after "--" is an operand, even text that starts with '-'.
        if (arg == QLatin1String("--")) {
            parsed.operands += args.mid(i + 1);
            break;
        }
        // A lone "-" and any word not starting with '-' are operands, so operands and options may
        // be mixed.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            parsed.operands += arg;
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        // Names must match a spec exactly, with no abbreviations or grouped short flags.
        // "--set=A=1" splits at its first '=', giving name "--set" and value "A=1".
        const QString name = equals < 0 ? arg : arg.left(equals);
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : specs)
            if (name == QLatin1String(candidate.name))
                spec = &candidate;
        if (!spec)
            return usageError(prefix + "unknown option " + displayUtf8(name) +
                              " (see lirn-header --help)");
        if (!spec->takesValue) {
            if (equals >= 0)
                return usageError(prefix + spec->name + " takes no value");
            parsed.options.emplace_back(name, QString());
        } else if (equals >= 0) {
            parsed.options.emplace_back(name, arg.mid(equals + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even when it starts with '-': "--set
            // --clear" gives --set the value "--clear".
            parsed.options.emplace_back(name, args[++i]);
        } else {
            return usageError(prefix + spec->name + " needs a value");
        }
    }
    return parsed;
}

// ---- Output -----------------------------------------------------------------------------------

void writeOut(std::string_view bytes) {
    // Writes the bytes unchanged and adds no newline, unlike printError.
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void printError(std::string_view message) {
    // stdout is flushed first, so anything already printed appears before the error message.
    std::fflush(stdout);
    const std::string line = "lirn-header: " + sanitizeUtf8(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int reportUsage(const UsageError& error) {
    printError(error.message);
    return ExitUsage;
}

// ---- Header fields ----------------------------------------------------------------------------

UsageResult<header::Field> parseFieldName(const QString& name) {
    // The name is turned back into its original bytes for the lookup. On a miss, the message lists
    // every field name in the order of fieldTable.
    if (const auto field = header::fieldByName(bytesFromArg(name)))
        return *field;
    std::string known;
    for (const header::FieldInfo& info : header::fieldTable())
        known += (known.empty() ? "" : ", ") + std::string(info.name);
    return usageError("unknown field \"" + displayUtf8(name) + "\" (the fields are " + known + ")");
}

std::string encodeErrorMessage(header::Field field, const text::EncodeError& error) {
    std::string message = std::string(header::info(field).name) + ": " + error.codePointName();
    const char32_t code = error.codePoint;
    // Three cases: a byte 0x1A, U+FFFD, and any other code point. The character itself is shown
    // only when it is above ASCII, is not a surrogate and lies within Unicode, since only such a
    // code point can be written as UTF-8 text.
    if (code == U'\x1a') {
        message += " cannot be written: a byte 0x1A ends the text of a data file, and every "
                   "reader would stop there";
    } else if (code == replacementCharacter) {
        message += " cannot be written in code page 932 (or the value is not valid UTF-8)";
    } else {
        if (code > 0x7F && (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF)
            message += " (" + displayUtf8(QString::fromUcs4(&code, 1)) + ")";
        message += " cannot be written in code page 932";
    }
    return message;
}

UsageResult<std::string> encodeFieldValue(header::Field field, std::string_view utf8) {
    auto encoded = header::encodeValue(utf8);
    if (!encoded)
        return usageError(encodeErrorMessage(field, encoded.error()));
    return std::move(encoded).value();
}

UsageResult<FieldEdits> editsFromOptions(const ParsedArgs& args) {
    FieldEdits edits;
    // Options other than --set and --clear are skipped. Because the walk follows command-line
    // order, the last edit of a field wins.
    for (const auto& [name, value] : args.options) {
        if (name == QLatin1String("--set")) {
            const qsizetype equals = value.indexOf(QLatin1Char('='));
            if (equals < 0)
                return usageError("--set needs FIELD=VALUE, not \"" + displayUtf8(value) + "\"");
            auto field = parseFieldName(value.left(equals));
            if (!field)
                return Failed{field.error()};
            // The value is turned back into its original bytes before encoding, so escaped bytes
            // reach the encoder as they were given.
            auto encoded = encodeFieldValue(*field, bytesFromArg(value.mid(equals + 1)));
            if (!encoded)
                return Failed{encoded.error()};
            edits[header::index(*field)] = std::move(encoded).value();
        } else if (name == QLatin1String("--clear")) {
            auto field = parseFieldName(value);
            if (!field)
                return Failed{field.error()};
            edits[header::index(*field)] = std::string();
        }
    }
    return edits;
}

std::vector<std::string> fieldsWithBothQuotes(const FieldEdits& edits) {
    std::vector<std::string> names;
    // Names come in fieldTable order. Only edits present in the set and holding both '"' and
    // header::alternateQuote are listed.
    for (const header::FieldInfo& info : header::fieldTable()) {
        const auto& edit = edits[header::index(info.field)];
        if (edit && edit->find('"') != std::string::npos &&
            edit->find(header::alternateQuote) != std::string::npos)
            names.emplace_back(info.name);
    }
    return names;
}

// ---- Text forms of a header -------------------------------------------------------------------

std::string jsonString(std::string_view utf8) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string headerJson(std::string_view fileUtf8, const header::FieldValues& values) {
    std::string out = "{\"file\": " + jsonString(fileUtf8) + ", \"fields\": {";
    // Every field of fieldTable is written, empty values as "". Each entry except Title's is
    // preceded by ", ".
    for (const header::FieldInfo& info : header::fieldTable()) {
        if (info.field != header::Field::Title)
            out += ", ";
        out += jsonString(info.name);
        out += ": ";
        out += jsonString(text::toDisplayUtf8(values[header::index(info.field)]));
    }
    out += "}}";
    return out;
}

// Keeps a value on one line. The backslash is doubled so that every escape reads back
// unambiguously, and other controls and DEL become \xHH in upper case, for example 0x1B becomes
// \x1B.
std::string escapeLine(std::string_view utf8) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string displayValue(std::string_view cp932) {
    return escapeLine(text::toDisplayUtf8(cp932));
}

// ---- Settings and the user profile ------------------------------------------------------------

std::string settingsFilePath(const GlobalOptions& global) {
    if (global.settingsFile.isEmpty())
        return settings::settingsPath();
    // --settings is held as a QString here, so its original bytes are restored before use.
    return bytesFromArg(global.settingsFile);
}

files::Result<settings::Profile> loadProfile(const GlobalOptions& global) {
    auto store = settings::IniStore::open(settingsFilePath(global));
    if (!store)
        return Failed{store.error()};
    return settings::readProfile(*store);
}

FieldEdits profileEdits(const settings::Profile& profile) {
    FieldEdits edits;
    // Every profile text sets its field, even to an empty string, which then empties that field.
    for (const settings::ProfileText& text : settings::profileTexts)
        edits[header::index(text.field)] = profile.*text.member;
    return edits;
}

lhp::Result<FieldEdits, int> editsFromCommandLine(const ParsedArgs& args,
                                                  const GlobalOptions& global) {
    // The explicit edits are parsed first, so their errors are reported before the settings file
    // is opened.
    auto explicitEdits = editsFromOptions(args);
    if (!explicitEdits)
        return Failed{reportUsage(explicitEdits.error())};
    FieldEdits edits = std::move(explicitEdits).value();
    if (args.has("--defaults")) {
        const auto profile = loadProfile(global);
        if (!profile) {
            printError(profile.error().messageWithReason());
            return Failed{static_cast<int>(ExitFileFailed)};
        }
        // The explicit edits are laid over the profile edits, so an explicit edit of the same
        // field takes precedence over the profile value.
        edits = overlayEdits(profileEdits(*profile), edits);
    }
    // The check runs after the overlay, so values from the profile must also be writable. The
    // quote warnings follow only when every edit can be written.
    if (const auto problem = header::unwritableEdit(edits))
        return Failed{reportUsage({encodeErrorMessage(problem->field, problem->error)})};
    for (const std::string& name : fieldsWithBothQuotes(edits))
        printError("warning: " + name +
                   " holds both \" and ': it is written in apostrophes and reads back only up "
                   "to its first apostrophe");
    return edits;
}

} // namespace lhp::cli
