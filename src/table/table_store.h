#pragma once
// Every file operation the table window needs, behind one small interface: list the data files
// of a folder, read one file's header row, check one file, save the edits of many rows and
// report each file's result. Plain C++ with code page 932 bytes: no Qt type crosses it, so the
// window stays a view over what the window-free libraries read and write.

#include "header/field_table.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lhp::table {

// One thing in a file's header that a reader or editor would not expect.
struct RowFinding {
    std::size_t line = 0; // 1-based
    std::optional<header::Field> field;
    std::string message;        // UTF-8, for people
    bool unclosedValue = false; // a value whose closing quote never comes: it runs to the end
};

// What a file looked like when it was read: a save refuses a file that changed since.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// One data file's row.
struct TableRow {
    std::string path; // file-system bytes, as listed or named
    header::FieldValues values;
    bool opened = false; // false: the file could not be opened; the values are empty
    // Why the file must not be written (UTF-8, for the status column); empty when it may be.
    // A file that is not code page 932 text or whose leading block never closes its value.
    std::string readOnlyReason;
    std::vector<RowFinding> findings;
    FileStamp stamp;
};

// The new values of one file; the fields not edited hold their bytes as read.
struct RowEdit {
    std::string path;
    header::FieldValues values;
    FileStamp stamp; // as read: a file that differs now is not written
};

struct SaveOptions {
    bool keepBackup = false; // keep the former text as NAME.bak
};

struct SaveResult {
    bool ok = false;
    std::string message; // UTF-8, when it failed: what failed, on which path
};

class TableStore {
public:
    virtual ~TableStore() = default;

    // The data files of `paths` as `lirn-header` finds them: a file named is taken whatever its
    // name; a folder gives its .lir and .txt files (any letter case) sorted by name, then those
    // of its sub-folders when `recursive`; each file once. A path that cannot be walked adds its
    // message (UTF-8) to `failures`.
    virtual std::vector<std::string> listDataFiles(const std::vector<std::string>& paths,
                                                   bool recursive,
                                                   std::vector<std::string>& failures) = 0;

    // The file's header as the desktop program reads it, its findings, its stamp and whether it
    // may be written (not when it is no code page 932 text, or a value in it is never closed).
    // Never fails: a file that cannot be opened gives a row with `opened` false.
    virtual TableRow readRow(const std::string& path) = 0;

    // The findings of `lirn-header check` for the file (empty when it cannot be opened), as
    // readRow gives them.
    virtual std::vector<RowFinding> checkFile(const std::string& path) = 0;

    // Writes each edit (replacing the header block each file starts with), in order; `done` is
    // told the result of edits[i] once it is final, exactly once each, in order. Files are
    // written together, so a result can come after later files were already staged. A file
    // whose stamp differs from the edit's (changed or removed since it was read) is not written.
    virtual void save(const std::vector<RowEdit>& edits, const SaveOptions& options,
                      const std::function<void(std::size_t, const SaveResult&)>& done) = 0;

    // Puts the backup NAME.bak of the file at `path` back in its place, as a save writes a file,
    // and removes the backup.
    virtual SaveResult restore(const std::string& path) = 0;
};

} // namespace lhp::table
