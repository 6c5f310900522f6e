#pragma once
// The table's file operations over the window-free libraries: the folder walk and the backup
// restore of `lirn-header`, the header reader and writer of src/header, the write batch of
// src/files and the checker of `lirn-header check`. Every message is Japanese.

#include "table/table_store.h"

#include <string_view>

namespace lhp::table {

class CoreTableStore : public TableStore {
public:
    std::vector<std::string> listDataFiles(const std::vector<std::string>& paths, bool recursive,
                                           std::vector<std::string>& failures) override;
    TableRow readRow(const std::string& path) override;
    std::vector<RowFinding> checkFile(const std::string& path) override;
    void save(const std::vector<RowEdit>& edits, const SaveOptions& options,
              const std::function<void(std::size_t, const SaveResult&)>& done) override;
    SaveResult restore(const std::string& path) override;
};

// Why `value` (code page 932 bytes) cannot be written as a header value, in Japanese UTF-8, or
// empty when it can: a byte 0x1A would end the file for every reader at that point, and a value
// holding both quote characters would read back only up to its first apostrophe.
std::string valueProblem(std::string_view value);

} // namespace lhp::table
