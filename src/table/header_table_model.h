#pragma once
// The rows of a folder's data files as a table: the file name, the sixteen header fields (with
// the main window's captions as headers) and a status column. The model owns the rows the store
// read; the views only look at them.
//
// Edits are kept as pending values beside the bytes read, until they are saved: a value nobody
// edited keeps its original bytes, and a changed cell stands out until then. Every edit is a
// command on the model's undo stack. A value that cannot be written (a character code page 932
// cannot hold, a byte 0x1A, both quote characters) is kept as typed, marked, and blocks saving
// its file, with the reason in the cell's tooltip.

#include "header/field_table.h"
#include "settings/profile.h"
#include "table/table_store.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class QUndoStack;

namespace lhp::table {

inline constexpr int fileColumn = 0;
inline constexpr int firstFieldColumn = 1;
inline constexpr int statusColumn = firstFieldColumn + static_cast<int>(header::fieldCount);
inline constexpr int tableColumnCount = statusColumn + 1;

std::optional<header::Field> fieldOfColumn(int column);
inline int columnOfField(header::Field field) {
    return firstFieldColumn + static_cast<int>(header::index(field));
}

// A cell's value as edited: code page 932 bytes, or, when code page 932 cannot hold what was
// typed, the text itself.
struct CellValue {
    std::string bytes;
    QString unencodable; // set only when !encoded
    bool encoded = true;

    static CellValue fromText(const QString& text);
    static CellValue fromBytes(std::string bytes) { return CellValue{std::move(bytes), {}, true}; }
    bool operator==(const CellValue& other) const;
};

// One field of one row set to code page 932 bytes (an imported catalogue's change).
struct CellBytes {
    int row = 0;
    header::Field field = header::Field::Title;
    std::string bytes;
};

// One changed field of one file, for the preview.
struct PendingChange {
    int row = 0;
    header::Field field = header::Field::Title;
    std::string before; // as read
    CellValue after;
};

class HeaderTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        ChangedRole = Qt::UserRole + 1, // bool: the cell (or, for the status column, its row)
                                        // holds an unsaved edit
        ProblemRole,                    // QString: why the cell's value cannot be written
        HasFindingsRole,                // bool: the row's file has check findings
        PathRole,                       // QByteArray: the row's path
        BytesRole,                      // QByteArray: a field cell's current value
    };

    explicit HeaderTableModel(QObject* parent = nullptr);
    ~HeaderTableModel() override;

    QUndoStack* undoStack() const { return m_undo; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit of one field cell (EditRole, text): one undoable command.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Drops every row and the undo history.
    void clear();
    // Adds rows as the loader hands them over.
    void appendRows(std::vector<TableRow> rows);

    const TableRow& row(int row) const { return m_rows[static_cast<std::size_t>(row)].read; }
    // The cell's value: the pending edit, or the bytes read.
    CellValue value(int row, header::Field field) const;
    bool isEditable(int row, header::Field field) const;

    // Edits, each one command. Cells that are not field cells, or not editable, are left out;
    // a command that would change nothing is not pushed. Return whether a command was pushed.
    // Sets the cells to `text`, or to `exact` bytes when given (an entry picked from a list).
    // Typed text that reads as a cell's value as shown leaves that cell's bytes alone: the
    // editor shows an escaped byte as U+FFFD.
    bool setCells(const QModelIndexList& cells, const QString& text,
                  const std::optional<std::string>& exact = std::nullopt);
    bool clearCells(const QModelIndexList& cells);
    // In each column, the value of the topmost selected cell goes into the cells below it.
    bool fillDown(const QModelIndexList& cells);
    // The profile's name, home page, mail address and sound device into the rows.
    bool enterProfile(const std::vector<int>& rows, const settings::Profile& profile);

    // Sets each cell to its bytes, all as one command labelled `label`.
    bool setCellBytes(const QString& label, const std::vector<CellBytes>& cells);

    // Distinct values of `field` in the rows, in row order (for the drop-down lists).
    std::vector<std::string> valuesSeen(header::Field field) const;

    bool hasUnsavedChanges() const;
    bool rowChanged(int row) const;
    // Why the row cannot be saved (read-only, or the first cell that cannot be written), or
    // empty.
    QString rowBlocked(int row) const;
    // The changed fields of every changed row, in row and composition order.
    std::vector<PendingChange> pendingChanges() const;
    // The row's new values for the store; only for a row that is not blocked.
    RowEdit editOf(int row) const;
    // After a save: the row becomes the file as it reads now (`reread`), with no pending edits;
    // or the failure is shown.
    void markSaved(int row, TableRow reread);
    void markSaveFailed(int row, const QString& message);

private:
    struct Row {
        TableRow read;
        std::array<std::optional<CellValue>, header::fieldCount> pending;
        QString saveError;
        // The cells' text as shown, decoded once: sorting and searching compare it many times.
        // Bit i of shownReady: shown[i] holds field i's current value.
        mutable std::array<QString, header::fieldCount> shown;
        mutable std::uint32_t shownReady = 0;
        mutable QString shownName; // the file name; null until first shown
    };
    struct CellChange {
        int row;
        header::Field field;
        CellValue before;
        CellValue after;
    };
    class EditCommand;

    // Pushes one command for the changes that change something.
    bool push(const QString& label, std::vector<CellChange> changes);
    void apply(int row, header::Field field, const CellValue& value);
    QString cellProblem(const CellValue& value) const;
    const QString& shownValue(const Row& row, header::Field field) const;
    QString statusText(const Row& row) const;
    QString statusTip(const Row& row) const;

    std::deque<Row> m_rows; // grows without moving the rows already there
    QUndoStack* m_undo;
    int m_changedCells = 0;
};

} // namespace lhp::table
