/*
 * Turns a parsed catalogue into an ApplyPlan without writing any file. planApply builds a Planner,
 * whose plan() first collects the non-empty cells of the `*` rows into m_every, then walks the
 * other rows in order and hands each to planRow. planRow resolves the path, loads the header,
 * checks write access, picks each field's cell and keeps only the fields whose encoded bytes
 * differ from the file's. A bad row only adds to m_plan.problems, while m_refusal stops the whole
 * plan. Files are keyed by device and inode, so a file named twice is merged into its first
 * FilePlan.
 */
#include "batch/apply_plan.h"

#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "text/codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <utility>

namespace lhp::batch {

namespace {

// Uses stat, which follows links, so a dangling link counts as absent.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The path a row names. A code page 932 catalogue holds the path in code page 932 when it could
// be written so, else as the bytes of the name: the first of the two that names a file.
std::string rowPath(const CatalogueRow& row, const std::string& folder) {
    std::string path = row.file;
    if (row.pathIsCp932) {
        // Bytes that do not decode come back as escape units; a path holding any of them is kept
        // as raw bytes, because it has no UTF-8 name to try.
        const std::u16string decoded = text::decode(row.file);
        bool escaped = false;
        for (const char16_t unit : decoded)
            escaped = escaped || text::isEscape(unit);
        if (!escaped) {
            const std::string utf8 = text::toDisplayUtf8(decoded);
            const auto inFolder = [&](const std::string& p) {
                // An absolute path or an empty folder leaves the path as it is; row.file is known
                // to be non-empty here, because planRow refuses an empty file cell first.
                return folder.empty() || p.front() == '/' ? p : folder + "/" + p;
            };
            // The UTF-8 name wins when it exists, or when the raw name does not exist either, so a
            // missing file is reported under its readable name; only a raw name that exists alone
            // is kept.
            if (exists(inFolder(utf8)) || !exists(inFolder(row.file)))
                path = utf8;
        }
    }
    // The folder is joined only after the choice above, and never to an absolute path.
    if (!folder.empty() && !path.empty() && path.front() != '/')
        path = folder + "/" + path;
    return path;
}

// The cell that sets `field` in a row: the row's own, unless it is an empty CSV cell and the
// `*` row gives a value.
const CatalogueCell* cellFor(const CatalogueRow& row, const CatalogueCells& every,
                             std::size_t field) {
    // A present, non-empty own cell always wins.
    const auto& own = row.cells[field];
    if (own && !own->yields())
        return &*own;
    // m_every holds only non-empty cells, so an empty own cell gives way only to a real `*` value.
    if (every[field])
        return &*every[field];
    // With no `*` value, an empty own cell still sets the field empty; nullptr (no column) leaves
    // the field as the file holds it.
    return own ? &*own : nullptr;
}

class Planner {
public:
    Planner(const Catalogue& catalogue, std::string_view name, const PlanOptions& options)
        : m_catalogue(catalogue), m_name(name), m_options(options) {}

    Result<ApplyPlan, std::string> plan() {
        // A later `*` row overrides an earlier one field by field, because each non-empty cell
        // overwrites m_every[f].
        for (const CatalogueRow& row : m_catalogue.rows) {
            if (row.file != everyFile)
                continue;
            // Any bad `*` row fails the whole plan, since its values would reach every row.
            if (!row.error.empty())
                return Failed{catalogueLine(m_name, row.line) + row.error +
                              _(" (in the * row: nothing written)")};
            for (std::size_t f = 0; f < header::fieldCount; ++f)
                if (row.cells[f] && !row.cells[f]->yields())
                    m_every[f] = row.cells[f];
        }
        const auto& rows = m_catalogue.rows;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const CatalogueRow& row = rows[i];
            // Valid `*` rows were used above; a bad one has already returned, so none is planned
            // as a file.
            if (row.error.empty() && row.file == everyFile)
                continue;
            // `i` counts every catalogue row before this one, `*` rows included.
            if (m_options.progress)
                m_options.progress(i, shownPath(row.file));
            planRow(row);
            // Only a refusal stops the loop; problems gather and planning goes on.
            if (!m_refusal.empty())
                return Failed{m_refusal};
        }
        return std::move(m_plan);
    }

private:
    void planRow(const CatalogueRow& row) {
        const std::string where = catalogueLine(m_name, row.line);
        if (!row.error.empty())
            return problem(where + row.error);
        if (row.file.empty())
            return problem(where + _("the file cell is empty"));
        // A NUL would cut the path short at c_str(), naming another file.
        if (row.file.find('\0') != std::string::npos)
            return problem(where + _("the file cell holds a NUL byte"));
        const std::string path = rowPath(row, m_options.folder);
        const std::string shown = shownPath(path);

        files::FileIdentity identity;
        // identity is filled with the file's device and inode for the merge below.
        auto current = loadHeader(path, m_options.notice, &identity);
        if (!current)
            return problem(where + describe(current.error()));
        // Write access is checked now, so that an unwritable file becomes a problem before
        // anything is written; errno here is the one access set.
        if (::access(path.c_str(), W_OK) != 0)
            return problem(
                where + describe(files::FileError{files::Failure::CannotCreate, path, errno, {}}));

        FieldEdits edits;
        bool changes = false;
        bool bad = false;
        for (std::size_t f = 0; f < header::fieldCount; ++f) {
            const CatalogueCell* cell = cellFor(row, m_every, f);
            const std::string& value = (*current)[f];
            if (!cell)
                continue;
            const auto field = static_cast<header::Field>(f);
            // Checked before matches(): in the disguised case the cell would match byte for byte
            // and hide the wrong encoding.
            if (m_catalogue.utf8Assumed && cell->isCp932InDisguise(value)) {
                m_refusal = where + format(_("%s: %s holds the file's code page 932 bytes, read "
                                             "as UTF-8 they are other text: the catalogue looks "
                                             "like code page 932 (give --encoding cp932); "
                                             "nothing written"),
                                           {shown, header::info(field).name});
                return;
            }
            if (cell->matches(value))
                continue; // the file's bytes stay, whatever the cell would encode to
            auto encoded = cell->encode();
            // The loop goes on, so every field of the row that cannot be encoded is reported, not
            // just the first.
            if (!encoded) {
                problem(where + shown + ": " + encodeErrorMessage(field, encoded.error()));
                bad = true;
                continue;
            }
            // The cell reads differently from the file but encodes to the same bytes, so there is
            // nothing to write.
            if (*encoded == value)
                continue;
            edits[f] = std::move(encoded).value();
            changes = true;
        }
        // A row with any unencodable field adds nothing to the plan, not even its good fields.
        if (bad)
            return;
        // The same file again: its edits go on top of the earlier row's, so that it is written
        // once.
        const auto [known, fresh] =
            m_files.emplace(std::pair(identity.device, identity.inode), m_plan.files.size());
        if (!fresh) {
            // The merged plan keeps the first row's path and line.
            FilePlan& earlier = m_plan.files[known->second];
            earlier.edits = overlayEdits(earlier.edits, edits);
            earlier.changes = earlier.changes || changes;
            return;
        }
        // A file with no changes is still listed, which keeps every named file in the plan.
        m_plan.files.push_back(FilePlan{path, row.line, std::move(edits), changes});
    }

    void problem(std::string message) { m_plan.problems.push_back(std::move(message)); }

    const Catalogue& m_catalogue;
    std::string m_name;
    const PlanOptions& m_options;
    CatalogueCells m_every;
    ApplyPlan m_plan;
    std::string m_refusal;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t>
        m_files; // file -> its index in m_plan.files
};

} // namespace

// Examples: "a/b/c.csv" gives "a/b", "/c.csv" gives "/", and "c.csv" gives the empty folder.
std::string catalogueFolder(std::string_view cataloguePath) {
    if (cataloguePath == "-")
        return {};
    const std::size_t slash = cataloguePath.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    return std::string(cataloguePath.substr(0, slash));
}

Result<ApplyPlan, std::string> planApply(const Catalogue& catalogue, std::string_view name,
                                         const PlanOptions& options) {
    return Planner(catalogue, name, options).plan();
}

} // namespace lhp::batch
