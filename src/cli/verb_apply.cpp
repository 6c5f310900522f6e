// apply: writes the headers a catalogue lists. The whole catalogue is read and every row checked
// (its file there, its cells writable in code page 932) before the first file is touched.

#include "cli/catalogue.h"
#include "cli/common.h"
#include "cli/progress.h"
#include "cli/update.h"
#include "cli/verbs.h"
#include "files/safe_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace lhp::cli {

namespace {

// One file to update, as the catalogue asks.
struct Plan {
    std::string path;
    FieldEdits edits; // only the fields whose bytes change
    bool changes = false;
};

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The path a row names. A code page 932 catalogue holds the path in code page 932 when it could
// be written so, else as the bytes of the name: the first of the two that names a file.
std::string resolvePath(const CatalogueRow& row) {
    if (!row.pathIsCp932)
        return row.file;
    const std::u16string decoded = text::decode(row.file);
    for (const char16_t unit : decoded)
        if (text::isEscape(unit))
            return row.file;
    const std::string utf8 = text::toDisplayUtf8(decoded);
    return exists(utf8) || !exists(row.file) ? utf8 : row.file;
}

// The cell that sets `field` in a row: the row's own, unless it is an empty CSV cell and the
// `*` row gives a value.
const CatalogueCell* cellFor(const CatalogueRow& row, const CatalogueCells& every,
                             std::size_t field) {
    const auto& own = row.cells[field];
    if (own && !own->yields())
        return &*own;
    if (every[field])
        return &*every[field];
    return own ? &*own : nullptr;
}

UsageResult<std::string> readCatalogueBytes(const std::string& path) {
    if (path == "-") {
        std::string bytes;
        char buffer[64 * 1024];
        ssize_t got = 0;
        while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        return bytes;
    }
    auto bytes = files::readWholeFile(path);
    if (!bytes)
        return usageError(bytes.error().messageWithReason());
    return std::move(bytes).value();
}

// Checks the rows and works out each file's edits. Bad rows go to `problems`.
class Planner {
public:
    Planner(std::string_view catalogueName, bool quiet) : m_name(catalogueName), m_quiet(quiet) {}

    std::vector<Plan> plan(const std::vector<CatalogueRow>& rows, const CatalogueCells& every) {
        std::vector<Plan> plans;
        Progress progress(rows.size(), !m_quiet);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const CatalogueRow& row = rows[i];
            if (row.error.empty() && row.file == everyFile)
                continue;
            progress.update(i, sanitizeUtf8(row.file));
            if (auto planned = planRow(row, every))
                plans.push_back(std::move(*planned));
        }
        return plans;
    }

    std::vector<std::string> problems;

private:
    std::optional<Plan> planRow(const CatalogueRow& row, const CatalogueCells& every) {
        const std::string where = catalogueLine(m_name, row.line);
        if (!row.error.empty())
            return problem(where + row.error);
        Plan plan;
        plan.path = resolvePath(row);
        if (plan.path.empty())
            return problem(where + "the file cell is empty");
        const std::string shown = sanitizeUtf8(plan.path);

        header::FileIdentity identity;
        auto current = loadFileHeader(plan.path, header::smallFileBuffer, &identity);
        if (!current)
            return problem(where + current.error().messageWithReason());
        // The same file twice would get two header blocks: the second row is an error.
        const auto [first, fresh] =
            m_files.emplace(std::pair(identity.device, identity.inode), row.line);
        if (!fresh)
            return problem(where + shown + " is listed again (first on line " +
                           std::to_string(first->second) + ")");

        bool bad = false;
        for (std::size_t f = 0; f < header::fieldCount; ++f) {
            const CatalogueCell* cell = cellFor(row, every, f);
            const std::string& value = (*current)[f];
            if (!cell || cell->matches(value))
                continue; // the file's bytes stay, whatever the cell would encode to
            auto encoded = cell->encode();
            if (!encoded) {
                problem(where + shown + ": " +
                        encodeErrorMessage(static_cast<header::Field>(f), encoded.error()));
                bad = true;
                continue;
            }
            if (*encoded == value)
                continue;
            plan.edits[f] = std::move(encoded).value();
            plan.changes = true;
        }
        if (bad)
            return std::nullopt;
        return plan;
    }

    std::nullopt_t problem(std::string message) {
        problems.push_back(std::move(message));
        return std::nullopt;
    }

    std::string m_name;
    bool m_quiet;
    std::map<std::pair<dev_t, ino_t>, std::size_t> m_files; // file -> line first naming it
};

} // namespace

int runApply(const QStringList& args, const GlobalOptions&) {
    const auto parsed = parseArgs("apply", args,
                                  {{"--dry-run"},
                                   {"--replace"},
                                   {"--backup"},
                                   {"--preserve-mtime"},
                                   {"--keep-going"},
                                   {"--quiet"},
                                   {"--encoding", true}});
    if (!parsed)
        return reportUsage(parsed.error());
    if (parsed->operands.size() != 1)
        return reportUsage({"apply: give one CATALOG (see lirn-header --help)"});
    std::optional<CatalogueEncoding> encoding;
    if (const QStringList names = parsed->values("--encoding"); !names.isEmpty()) {
        const auto chosen = parseCatalogueEncoding(names.back());
        if (!chosen)
            return reportUsage({"apply: " + chosen.error().message});
        encoding = *chosen;
    }
    const bool keepGoing = parsed->has("--keep-going");
    const bool quiet = parsed->has("--quiet");

    const std::string cataloguePath = bytesFromArg(parsed->operands.front());
    const std::string name = sanitizeUtf8(cataloguePath);
    const auto bytes = readCatalogueBytes(cataloguePath);
    if (!bytes) {
        printError(bytes.error().message);
        return ExitFileFailed;
    }
    const auto rows = readCatalogue(*bytes, name, encoding);
    if (!rows)
        return reportUsage(rows.error());

    // The `*` rows: their non-empty cells go to every other row. A bad one would leave every
    // row without the values it was meant to give, so it stops the run even with --keep-going.
    CatalogueCells every;
    for (const CatalogueRow& row : *rows) {
        if (row.file != everyFile)
            continue;
        if (!row.error.empty())
            return reportUsage(
                {catalogueLine(name, row.line) + row.error + " (in the * row: nothing written)"});
        for (std::size_t f = 0; f < header::fieldCount; ++f)
            if (row.cells[f] && !row.cells[f]->yields())
                every[f] = row.cells[f];
    }

    Planner planner(name, quiet);
    std::vector<Plan> plans = planner.plan(*rows, every);
    const std::vector<std::string>& problems = planner.problems;
    if (!problems.empty() && !keepGoing) {
        for (const std::string& problem : problems)
            printError(problem);
        return reportUsage({"nothing written: " + std::to_string(problems.size()) +
                            (problems.size() == 1 ? " bad row" : " bad rows") + " in " + name +
                            " (--keep-going writes the other rows)"});
    }

    UpdateOptions options;
    options.dryRun = parsed->has("--dry-run");
    options.backup = parsed->has("--backup");
    options.preserveMtime = parsed->has("--preserve-mtime");
    options.replace = parsed->has("--replace");
    options.quiet = quiet;
    options.ifMissing = files::IfMissing::Fail; // a row names a file; it never creates one

    std::size_t toUpdate = 0;
    for (const Plan& plan : plans)
        toUpdate += plan.changes || options.dryRun ? 1 : 0;
    UpdateRun run(options, toUpdate + problems.size());
    for (const std::string& problem : problems)
        run.addFailure(problem);

    std::size_t unchanged = 0;
    for (const Plan& plan : plans) {
        // A file whose fields all stay is not written: a new block on top would change its
        // bytes and add nothing.
        if (!plan.changes && !options.dryRun) {
            ++unchanged;
            continue;
        }
        for (const std::string& field : fieldsWithBothQuotes(plan.edits))
            printError("warning: " + sanitizeUtf8(plan.path) + ": " + field +
                       " holds both \" and ': it is written in apostrophes and reads back only "
                       "up to its first apostrophe");
        run.update(plan.path, plan.edits);
    }
    // Files written say nothing, as with `write`; failures are listed by the run.
    if (unchanged > 0 && !quiet)
        writeOut(std::to_string(unchanged) + (unchanged == 1 ? " file" : " files") +
                 " unchanged (not written)\n");
    return run.finish();
}

} // namespace lhp::cli
