#pragma once
// The table as a catalogue and back, in the forms of `lirn-header catalog` and `apply`: export
// writes the values as saved in the files (pending edits are not in it), and import plans the
// catalogue as apply does (the same refusals and bad-row messages) and turns its changes into
// edits of the rows, which the window shows as pending until they are saved.

#include "base/result.h"
#include "batch/catalogue.h"
#include "header/field_table.h"
#include "table/header_table_model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lhp::table {

// The rows' values as read from their files, in row order, as `lirn-header catalog` writes
// them: JSON Lines when `json`, else CSV in `encoding`.
std::string exportCatalogue(const HeaderTableModel& model, bool json,
                            batch::CatalogueEncoding encoding);

struct CatalogueImport {
    std::vector<CellBytes> cells;      // in catalogue order
    std::vector<std::string> problems; // UTF-8: bad rows, files not in the table, read-only rows
};

// Plans the catalogue `bytes` (named `name` in messages; its relative paths resolve against
// `folder`) against the files as apply would, and the changes against the table's rows: a file
// is matched by its path or, failing that, as the same file on disk. Fails, so that nothing is
// imported, where apply refuses the whole catalogue (a bad header row, a `*` row that is bad,
// code page 932 bytes in a catalogue read as UTF-8).
Result<CatalogueImport, std::string> planImport(const HeaderTableModel& model,
                                                std::string_view bytes, std::string_view name,
                                                const std::string& folder,
                                                std::optional<batch::CatalogueEncoding> encoding);

} // namespace lhp::table
