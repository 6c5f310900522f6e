/*
 * Prints the headers of data files in one of three forms: one JSON object per file, one line per
 * file from a --format template, or a block of "  Name: value" lines per file. runRead parses
 * --fields and the template first, so usage errors stop the run before any file is read. It then
 * expands the operands, loads each header and writes that file's output, passing long values
 * through a drain callback that writes out what has built up so far. Expansion and load failures
 * are printed as they happen and set the exit status to ExitFileFailed, while the other files are
 * still shown.
 */
#include "batch/data_files.h"
#include "batch/field_edits.h"
#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "cli/arguments.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "text/utf8.h"

#include <memory>
#include <optional>
#include <variant>

namespace lhp::cli {

namespace {

// Filled by the parser through the shared pointer in addReadVerb; an empty format means no
// template is used.
struct ReadOptions {
    bool json = false;
    bool all = false;
    std::string fields; // --fields F,F,...
    std::string format; // --format TEMPLATE
    WalkOptions walk;
    std::vector<std::string> files;
};

// A --format template cut into literal text (escapes already turned into their characters)
// and the fields or the path to put between.
struct FileSlot {};
using TemplatePiece = std::variant<std::string, header::Field, FileSlot>;

// Cuts a template into pieces. For example "{Title}\t{Composer}" gives the Title field, a tab as
// literal text, and the Composer field. Braces hold "file" for the path or a field name that
// parseFieldName accepts; a '{' with no '}' after it is refused, and a lone '}' stays literal
// text.
Result<std::vector<TemplatePiece>, std::string> parseTemplate(std::string_view text) {
    std::vector<TemplatePiece> pieces;
    std::string literal;
    // flush moves the pending literal text into the pieces; clearing it afterwards leaves a
    // moved-from string empty again for the text that follows.
    const auto flush = [&] {
        if (!literal.empty())
            pieces.emplace_back(std::move(literal));
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // After a backslash, t and n give a tab and a newline and any other character stands for
        // itself, so "\\{" gives a literal brace. A backslash at the very end of the template is
        // kept as it is.
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            literal += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else if (c == '{') {
            const std::size_t close = text.find('}', i);
            if (close == std::string_view::npos)
                return Failed{batch::format(_("--format: \"{\" without \"}\" in \"%s\""),
                                            {text::sanitizeUtf8(text)})};
            const std::string_view name = text.substr(i + 1, close - i - 1);
            flush();
            if (name == "file") {
                pieces.emplace_back(FileSlot{});
            } else {
                auto field = batch::parseFieldName(name);
                if (!field)
                    return Failed{"--format: " + field.error()};
                pieces.emplace_back(*field);
            }
            // Setting i to the closing brace lets the loop's ++i step past it.
            i = close;
        } else {
            literal += c;
        }
    }
    flush();
    return pieces;
}

// Text form, per file: the path on a line of its own, then the chosen fields as
// "  Name: value" (no blank after the colon when the value is empty; by default only the fields
// that hold a value), values one line each as displayValue() shows them; a blank line between
// files. With a template: one line per file as the template says.
int runRead(const ReadOptions& options) {
    const auto fields = batch::parseFieldList(options.fields);
    if (!fields)
        return reportUsage("read: --fields: " + fields.error());
    std::optional<std::vector<TemplatePiece>> pieces;
    // An empty --format counts as no template, so --format '' works the same as leaving it out.
    if (!options.format.empty()) {
        if (options.json)
            return reportUsage(_("read: --format and --json exclude each other"));
        auto parsed = parseTemplate(options.format);
        if (!parsed)
            return reportUsage("read: " + parsed.error());
        pieces = std::move(parsed).value();
    }
    // Named fields are shown even when empty, as --all shows all of them.
    const bool showEmpty = options.all || !options.fields.empty();

    const batch::DataFiles found = expandPaths(options.walk, options.files);
    int exitCode = ExitOk;
    // Operands that could not be expanded are reported, but the files that were found are still
    // read.
    for (const std::string& message : found.failures) {
        printError(message);
        exitCode = ExitFileFailed;
    }
    // first is used only by the block form, so its first file gets no blank line in front; it is
    // cleared after every file whatever the form.
    bool first = true;
    for (const std::string& file : found.files) {
        const auto values =
            batch::loadHeader(file, [](const std::string& message) { printError(message); });
        if (!values) {
            printError(batch::describe(values.error()));
            exitCode = ExitFileFailed;
            continue;
        }
        std::string out;
        // drain writes what out holds and empties it, so the streaming calls can write a long
        // value in parts instead of building it whole.
        const auto drain = [](std::string& piece) {
            writeOut(piece);
            piece.clear();
        };
        if (options.json) {
            batch::streamHeaderJson(out, batch::jsonPath(file), *values, drain, *fields);
            out += '\n';
        } else if (pieces) {
            for (const TemplatePiece& piece : *pieces) {
                // A piece that is neither literal text nor a field is the {file} slot, which gets
                // the shown path.
                if (const auto* literal = std::get_if<std::string>(&piece))
                    out += *literal;
                else if (const auto* field = std::get_if<header::Field>(&piece))
                    batch::streamDisplayValue(out, (*values)[header::index(*field)], drain);
                else
                    out += batch::shownPath(file);
            }
            out += '\n';
        } else {
            out = (first ? "" : "\n") + batch::shownPath(file) + "\n";
            for (const header::Field field : *fields) {
                const std::string& value = (*values)[header::index(field)];
                // Example: Title "Moonlight" and an empty Genre. Without --all or --fields only "
                // Title: Moonlight" is printed; with --fields Title,Genre, "  Genre:" follows it.
                if (value.empty() && !showEmpty)
                    continue;
                out += "  " + std::string(header::info(field).name) + ":";
                if (!value.empty()) {
                    out += ' ';
                    batch::streamDisplayValue(out, value, drain);
                }
                out += '\n';
            }
        }
        first = false;
        // Each file's output is written once that file is done, after any parts the drain has
        // already written.
        writeOut(out);
    }
    return exitCode;
}

} // namespace

Verb addReadVerb(CLI::App& app, const GlobalOptions&) {
    auto options = std::make_shared<ReadOptions>();
    CLI::App* command = app.add_subcommand(
        "read", _("The header of each file as the desktop program loads it: the path, then the "
                  "fields that hold a value as \"  Name: value\". In the text form a value stays "
                  "on one line: \\ CR LF TAB and other control characters are shown as \\\\ \\r "
                  "\\n \\t \\xHH. A folder gives its data files."));
    addFlag(*command, "--all", options->all, _("show all sixteen fields, the empty ones too"));
    addFieldsOption(*command, options->fields,
                    _("show these fields, in this order, the empty ones too (names or the "
                      "captions of the main window, comma-separated); with --json, only these"));
    command
        ->add_option("--format", options->format,
                     _("one line per file: TEMPLATE with {Title}-style field names, {file} for "
                       "the path, \\t and \\n"))
        ->type_name("TEMPLATE");
    addFlag(*command, "--json", options->json,
            _("one JSON object per file, one per line: {\"file\": PATH, \"fields\": {\"Title\": "
              "..., ...}}"));
    addWalkOptions(*command, options->walk);
    addOperands(*command, "PATH", options->files, _("data files and folders"));
    addExamples(*command,
                {{"lirn-header read song.lir", N_("the fields of song.lir that hold a value")},
                 {"lirn-header read -r --format '{Title}\\t{Composer}' songs",
                  N_("a song list: title and composer of every file under songs, one a line")},
                 {"lirn-header read --json *.lir | jq -r .fields.Title",
                  N_("the title of every song in the folder")}});
    return {command, [options] { return runRead(*options); }};
}

} // namespace lhp::cli
