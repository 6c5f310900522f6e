/*
 * Exports the opened rows through a CatalogueWriter into one string, and imports a catalogue by
 * reading and planning it through the batch layer before mapping each changed file to a table row.
 * A file is matched first by its exact path, then by device and inode, with the identity map built
 * at most once per import when it finds any files. A file with no matching row, or a read-only
 * row, becomes a problem. Each value a matched file sets becomes one CellBytes, in field-table
 * order within that file.
 */
#include "table/catalogue_transfer.h"

#include "batch/apply_plan.h"
#include "table/header_table_model.h"

#include <sys/stat.h>

#include <map>
#include <utility>

namespace lhp::table {

std::string exportCatalogue(const HeaderTableModel& model, bool json,
                            batch::CatalogueEncoding encoding) {
    std::string out;
    batch::CatalogueWriter writer(json, encoding, [&out](std::string_view piece) { out += piece; });
    for (int row = 0; row < model.rowCount(); ++row) {
        const TableRow& read = model.row(row);
        // Rows whose file could not be opened have no values and are left out; read-only rows that
        // did open are still exported.
        if (read.opened) {
            writer.add(read.path, read.values);
        }
    }
    // The writer's output reaches `out` only through the lambda above, so flush runs before `out`
    // is returned.
    writer.flush();
    return out;
}

namespace {

using FileKey = std::pair<dev_t, ino_t>;

// stat follows symbolic links, so a link and its target give the same key; a path that cannot be
// stat'ed gives no key.
std::optional<FileKey> keyOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileKey{status.st_dev, status.st_ino};
}

} // namespace

Result<CatalogueImport, std::string> planImport(const HeaderTableModel& model,
                                                std::string_view bytes, std::string_view name,
                                                const std::string& folder,
                                                std::optional<batch::CatalogueEncoding> encoding) {
    const auto catalogue = batch::readCatalogue(bytes, name, encoding);
    if (!catalogue) {
        return Failed<std::string>{catalogue.error()};
    }
    batch::PlanOptions options;
    options.folder = folder;
    const auto plan = batch::planApply(*catalogue, name, options);
    if (!plan) {
        return Failed<std::string>{plan.error()};
    }

    std::map<std::string, int> byPath;
    for (int row = 0; row < model.rowCount(); ++row) {
        // emplace keeps the first row when two rows share a path.
        byPath.emplace(model.row(row).path, row);
    }
    std::map<FileKey, int> byFile; // filled at the first path that is not a row's own
    CatalogueImport result{{}, plan->problems};
    for (const batch::FilePlan& file : plan->files) {
        // A file the plan leaves unchanged adds neither cells nor problems.
        if (!file.changes) {
            continue;
        }
        std::optional<int> row;
        if (const auto found = byPath.find(file.path); found != byPath.end()) {
            row = found->second;
        } else {
            // Built on demand, so a catalogue whose paths all match rows never stats the table's
            // files. If no row's file can be stat'ed, the map stays empty and this runs again for
            // the next unmatched file.
            if (byFile.empty()) {
                for (const auto& [path, index] : byPath) {
                    if (const auto key = keyOf(path)) {
                        byFile.emplace(*key, index);
                    }
                }
            }
            const auto key = keyOf(file.path);
            // A catalogue path that cannot be stat'ed compares as the end iterator, leaving the
            // row unset.
            if (const auto found = key ? byFile.find(*key) : byFile.end(); found != byFile.end()) {
                row = found->second;
            }
        }
        const std::string where = batch::catalogueLine(name, file.line) + file.path + ": ";
        if (!row) {
            result.problems.push_back(where + "表にないファイルです。");
            continue;
        }
        // A read-only row refuses every change for that file, and the row's own reason is the
        // message.
        if (!model.row(*row).readOnlyReason.empty()) {
            result.problems.push_back(where + model.row(*row).readOnlyReason);
            continue;
        }
        for (const header::FieldInfo& info : header::fieldTable()) {
            // Only fields whose edit is engaged become cells; the row's other values stay as they
            // are.
            if (const auto& value = file.edits[header::index(info.field)]) {
                result.cells.push_back(CellBytes{*row, info.field, *value});
            }
        }
    }
    return result;
}

} // namespace lhp::table
