/*
 * Keeps one Row per loaded file: the values as read, plus an optional pending CellValue per field
 * that holds the unsaved edit. Every edit goes through push onto a QUndoStack as an EditCommand.
 * Its redo and undo call apply, which keeps m_changedCells, the per-field display cache and the
 * save error in step and emits the changed cells. Display text is cached per field under the
 * shownReady bitmask: it is built in appendRows and invalidated by apply and markSaved. Saving
 * happens outside: editOf supplies the RowEdit, rowBlocked tells whether it may be written, and
 * markSaved or markSaveFailed records the outcome.
 */
#include "table/header_table_model.h"

#include "header/field_edits.h"
#include "header/field_rules.h"
#include "table/core_table_store.h"
#include "text/codec.h"
#include "ui/text_bridge.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QStyle>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <unordered_set>

namespace lhp::table {

using header::Field;

namespace {

// A value longer than this many bytes (a never-closed quote pulls the rest of a file into one
// field) is shown cut and cannot be edited in a cell.
constexpr std::size_t longValue = 32 * 1024;
// A cut value keeps this many bytes, trimmed back to a character boundary so that a two-byte code
// page 932 character is not split.
constexpr std::size_t shownOfLongValue = 256;

// A pending cell with a problem gets problemColour, which outranks changedColour in
// BackgroundRole.
const QColor changedColour(255, 243, 176);
const QColor problemColour(255, 190, 190);

} // namespace

// Maps the columns from firstFieldColumn up to, but not including, statusColumn to fields in
// order; firstFieldColumn + 2 gives field index 2. The file and status columns give nullopt.
std::optional<Field> fieldOfColumn(int column) {
    if (column < firstFieldColumn || column >= statusColumn) {
        return std::nullopt;
    }
    return static_cast<Field>(column - firstFieldColumn);
}

// Text that encodes becomes bytes. Otherwise the typed text is kept with encoded false, so the
// cell can still show it and flag it.
CellValue CellValue::fromText(const QString& text) {
    auto encoded = ui::encodeText(text);
    if (encoded) {
        return fromBytes(std::move(*encoded));
    }
    return CellValue{{}, text, false};
}

// Bytes are compared only when both values are encoded, and typed text only when neither is; an
// encoded value never equals an unencodable one. push uses this to drop changes that change
// nothing.
bool CellValue::operator==(const CellValue& other) const {
    return encoded == other.encoded &&
           (encoded ? bytes == other.bytes : unencodable == other.unencodable);
}

// One undoable step over any number of cells. Undo walks the changes in reverse, so if a cell
// appears twice the earliest before value is restored last and wins.
class HeaderTableModel::EditCommand : public QUndoCommand {
public:
    EditCommand(HeaderTableModel& model, const QString& label, std::vector<CellChange> changes)
        : QUndoCommand(label), m_model(model), m_changes(std::move(changes)) {}

    void redo() override {
        for (const CellChange& change : m_changes) {
            m_model.apply(change.row, change.field, change.after);
        }
    }
    void undo() override {
        for (auto it = m_changes.rbegin(); it != m_changes.rend(); ++it) {
            m_model.apply(it->row, it->field, it->before);
        }
    }

private:
    HeaderTableModel& m_model;
    std::vector<CellChange> m_changes;
};

HeaderTableModel::HeaderTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_undo(new QUndoStack(this)) {}

HeaderTableModel::~HeaderTableModel() = default;

int HeaderTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HeaderTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : tableColumnCount;
}

// The pending edit if there is one, otherwise the read bytes. The row is not range-checked.
CellValue HeaderTableModel::value(int row, Field field) const {
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    const auto& pending = r.pending[header::index(field)];
    return pending ? *pending : CellValue::fromBytes(r.read.values[header::index(field)]);
}

// Judged on the read value, not the pending one: an unopened or read-only file, or a read value
// over longValue, blocks every edit of that cell.
bool HeaderTableModel::isEditable(int row, Field field) const {
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return r.read.opened && r.read.readOnlyReason.empty() &&
           r.read.values[header::index(field)].size() <= longValue;
}

// An unencodable value is encoded again to find the failing character. A typed 0x1A is reported
// with the same text valueProblem gives for that byte, and any other character by its name. An
// encoded value gets valueProblem's text, which is empty when it can be written.
QString HeaderTableModel::cellProblem(const CellValue& value) const {
    if (!value.encoded) {
        const auto failed = ui::encodeText(value.unencodable);
        if (!failed && failed.error().codePoint == U'\x1a') {
            return ui::fromUtf8(valueProblem(std::string(1, header::endOfText)));
        }
        return QStringLiteral("文字 %1 はシフトJIS (コードページ 932) で表せません。")
            .arg(failed ? QString() : ui::characterName(failed.error()));
    }
    return ui::fromUtf8(valueProblem(value.bytes));
}

// The first matching state wins. A row with a pending edit and three findings therefore shows 未保存,
// not 指摘 3 件.
QString HeaderTableModel::statusText(const Row& row) const {
    if (!row.read.opened) {
        return QStringLiteral("開けません");
    }
    if (!row.read.readOnlyReason.empty()) {
        return QStringLiteral("読み取り専用");
    }
    if (!row.saveError.isEmpty()) {
        return QStringLiteral("保存できません");
    }
    if (std::any_of(row.pending.begin(), row.pending.end(), [](const auto& p) { return p; })) {
        return QStringLiteral("未保存");
    }
    if (!row.read.findings.empty()) {
        return QStringLiteral("指摘 %1 件").arg(row.read.findings.size());
    }
    return {};
}

// Unlike statusText, the tip lists everything at once: the read-only reason, the save error and
// each finding with its line.
QString HeaderTableModel::statusTip(const Row& row) const {
    QStringList lines;
    if (!row.read.readOnlyReason.empty()) {
        lines << ui::fromUtf8(row.read.readOnlyReason);
    }
    if (!row.saveError.isEmpty()) {
        lines << row.saveError;
    }
    for (const RowFinding& finding : row.read.findings) {
        lines << QStringLiteral("%1 行: %2").arg(finding.line).arg(ui::fromUtf8(finding.message));
    }
    return lines.join(QLatin1Char('\n'));
}

// PathRole and HasFindingsRole are answered for any column. The file name is decoded on first
// display into the mutable shownName.
QVariant HeaderTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    if (role == PathRole) {
        return QByteArray::fromStdString(row.read.path);
    }
    if (role == HasFindingsRole) {
        return !row.read.findings.empty();
    }
    if (column == fileColumn) {
        switch (role) {
        case Qt::DisplayRole:
            if (row.shownName.isNull()) {
                row.shownName = ui::displayText(header::fileNamePart(row.read.path));
            }
            return row.shownName;
        case Qt::ToolTipRole:
            return ui::displayText(row.read.path);
        default:
            return {};
        }
    }
    if (column == statusColumn) {
        switch (role) {
        case Qt::DisplayRole:
            return statusText(row);
        case Qt::ToolTipRole:
            return statusTip(row);
        case Qt::DecorationRole:
            if (!row.read.findings.empty() || !row.read.readOnlyReason.empty() ||
                !row.saveError.isEmpty()) {
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            }
            return {};
        case ChangedRole:
            return rowChanged(index.row());
        default:
            return {};
        }
    }
    const auto field = fieldOfColumn(column);
    if (!field) {
        return {};
    }
    // DisplayRole comes from the cache. The other roles recompute the current value on each call.
    if (role == Qt::DisplayRole) {
        return shownValue(row, *field);
    }
    const auto& pending = row.pending[header::index(*field)];
    const CellValue current = value(index.row(), *field);
    switch (role) {
    case Qt::EditRole:
        return current.encoded ? ui::displayText(current.bytes) : current.unencodable;
    case BytesRole:
        return QByteArray::fromStdString(current.bytes);
    case ChangedRole:
        return pending.has_value();
    case ProblemRole:
        return pending ? cellProblem(*pending) : QString();
    case Qt::ToolTipRole: {
        if (pending) {
            const QString problem = cellProblem(*pending);
            if (!problem.isEmpty()) {
                return problem;
            }
        }
        // Shown for cells that isEditable refuses, because their value is too long.
        if (current.bytes.size() > longValue) {
            return QStringLiteral("長すぎる値 (%1 バイト) はセルでは編集できません。")
                .arg(current.bytes.size());
        }
        return {};
    }
    case Qt::BackgroundRole:
        if (pending && !cellProblem(*pending).isEmpty()) {
            return QBrush(problemColour);
        }
        if (pending) {
            return QBrush(changedColour);
        }
        return {};
    case Qt::FontRole:
        if (pending) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

// Uses one bit per field index in a 32-bit mask. A pending unencodable value is shown as typed. A
// value over longValue, for example 40,000 bytes, shows up to its first 256 bytes, cut at a
// character boundary, followed by "…".
const QString& HeaderTableModel::shownValue(const Row& row, Field field) const {
    const std::size_t i = header::index(field);
    const std::uint32_t bit = std::uint32_t{1} << i;
    if ((row.shownReady & bit) == 0) {
        const auto& pending = row.pending[i];
        if (pending && !pending->encoded) {
            row.shown[i] = pending->unencodable;
        } else {
            const std::string_view bytes = pending ? pending->bytes : row.read.values[i];
            row.shown[i] = bytes.size() > longValue
                               ? ui::displayText(bytes.substr(
                                     0, text::characterBoundary(bytes, shownOfLongValue))) +
                                     QStringLiteral("…")
                               : ui::displayText(bytes);
        }
        row.shownReady |= bit;
    }
    return row.shown[i];
}

QVariant HeaderTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section == fileColumn) {
        return QStringLiteral("ファイル名");
    }
    if (section == statusColumn) {
        return QStringLiteral("状態");
    }
    const auto field = fieldOfColumn(section);
    return field ? ui::fromUtf8(header::info(*field).caption) : QVariant();
}

Qt::ItemFlags HeaderTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const auto field = fieldOfColumn(index.column());
    if (field && index.row() < rowCount() && isEditable(index.row(), *field)) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// Routed through setCells, so a single cell edit is one undo step and an unchanged text pushes
// nothing.
bool HeaderTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole) {
        return false;
    }
    return setCells({index}, value.toString());
}

// The undo stack is cleared with the rows, because its commands refer to rows by number.
void HeaderTableModel::clear() {
    beginResetModel();
    m_rows.clear();
    m_changedCells = 0;
    m_undo->clear();
    endResetModel();
}

void HeaderTableModel::appendRows(std::vector<TableRow> rows) {
    if (rows.empty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (TableRow& read : rows) {
        // shownReady starts at 0, so the loop below builds every field's text.
        const Row& row = m_rows.emplace_back(Row{std::move(read), {}, {}, {}, 0, {}});
        // Decoded now, while the loader reads the next files on the other thread, instead of
        // all at once by the first sort or search.
        for (const header::FieldInfo& info : header::fieldTable()) {
            shownValue(row, info.field);
        }
    }
    endInsertRows();
}

// Returns false and pushes nothing when every change is a no-op. QUndoStack::push runs redo at
// once, which applies the changes.
bool HeaderTableModel::push(const QString& label, std::vector<CellChange> changes) {
    std::erase_if(changes, [](const CellChange& change) { return change.before == change.after; });
    if (changes.empty()) {
        return false;
    }
    m_undo->push(new EditCommand(*this, label, std::move(changes)));
    return true;
}

// A value equal to the read bytes clears the pending edit, so typing the original back makes the
// cell unchanged again. The counter moves by +1, 0 or −1; for example, a pending cell reset to its
// read value gives 0 − 1. The cell's cache bit and the row's save error are cleared, and both the
// cell and the status column are repainted.
void HeaderTableModel::apply(int row, Field field, const CellValue& value) {
    Row& r = m_rows[static_cast<std::size_t>(row)];
    auto& pending = r.pending[header::index(field)];
    const bool wasChanged = pending.has_value();
    if (value.encoded && value.bytes == r.read.values[header::index(field)]) {
        pending.reset();
    } else {
        pending = value;
    }
    m_changedCells += static_cast<int>(pending.has_value()) - static_cast<int>(wasChanged);
    r.shownReady &= ~(std::uint32_t{1} << header::index(field));
    r.saveError.clear();
    const QModelIndex cell = index(row, columnOfField(field));
    emit dataChanged(cell, cell);
    const QModelIndex status = index(row, statusColumn);
    emit dataChanged(status, status);
}

// With exact, those bytes are set as given. Otherwise the text is encoded, and a cell whose
// current bytes already display as that text is skipped. The skip keeps bytes that decode to the
// same text from being rewritten.
bool HeaderTableModel::setCells(const QModelIndexList& cells, const QString& text,
                                const std::optional<std::string>& exact) {
    const CellValue after = exact ? CellValue::fromBytes(*exact) : CellValue::fromText(text);
    std::vector<CellChange> changes;
    for (const QModelIndex& cell : cells) {
        const auto field = fieldOfColumn(cell.column());
        if (!field || !isEditable(cell.row(), *field)) {
            continue;
        }
        const CellValue before = value(cell.row(), *field);
        if (!exact && before.encoded && ui::displayText(before.bytes) == text) {
            continue;
        }
        changes.push_back(CellChange{cell.row(), *field, before, after});
    }
    const QString label = changes.size() > 1
                              ? QStringLiteral("%1 件のセルを設定").arg(changes.size())
                              : QStringLiteral("セルの編集");
    return push(label, std::move(changes));
}

// Sets each editable field cell to a default-constructed CellValue; the file and status columns
// are ignored.
bool HeaderTableModel::clearCells(const QModelIndexList& cells) {
    std::vector<CellChange> changes;
    for (const QModelIndex& cell : cells) {
        const auto field = fieldOfColumn(cell.column());
        if (field && isEditable(cell.row(), *field)) {
            changes.push_back(CellChange{cell.row(), *field, value(cell.row(), *field), {}});
        }
    }
    return push(QStringLiteral("消去"), std::move(changes));
}

// For cells in rows 5, 2 and 7 of one column, row 2's value goes to rows 5 and 7. The value comes
// from value(), so a pending edit of the top row is copied, even an unencodable one. The top row
// itself needs not be editable.
bool HeaderTableModel::fillDown(const QModelIndexList& cells) {
    // The topmost selected row of each column gives the value.
    std::array<std::optional<int>, header::fieldCount> top;
    for (const QModelIndex& cell : cells) {
        const auto field = fieldOfColumn(cell.column());
        if (field && (!top[header::index(*field)] || cell.row() < *top[header::index(*field)])) {
            top[header::index(*field)] = cell.row();
        }
    }
    std::vector<CellChange> changes;
    for (const QModelIndex& cell : cells) {
        const auto field = fieldOfColumn(cell.column());
        // top is set for every field met in the first loop, so it is never empty here.
        if (!field || cell.row() == *top[header::index(*field)] ||
            !isEditable(cell.row(), *field)) {
            continue;
        }
        changes.push_back(CellChange{cell.row(), *field, value(cell.row(), *field),
                                     value(*top[header::index(*field)], *field)});
    }
    return push(QStringLiteral("下へコピー"), std::move(changes));
}

// Writes the four profile values into each given row, skipping cells that are not editable.
bool HeaderTableModel::enterProfile(const std::vector<int>& rows,
                                    const settings::Profile& profile) {
    const std::pair<Field, const std::string*> entries[] = {
        {Field::Lirndby, &profile.name},
        {Field::HomePage, &profile.homepage},
        {Field::EMail, &profile.mail},
        {Field::MidiDevice, &profile.generator},
    };
    std::vector<CellChange> changes;
    for (const int row : rows) {
        for (const auto& [field, bytes] : entries) {
            if (isEditable(row, field)) {
                changes.push_back(
                    CellChange{row, field, value(row, field), CellValue::fromBytes(*bytes)});
            }
        }
    }
    return push(QStringLiteral("ユーザ設定値を入力"), std::move(changes));
}

bool HeaderTableModel::setCellBytes(const QString& label, const std::vector<CellBytes>& cells) {
    std::vector<CellChange> changes;
    for (const CellBytes& cell : cells) {
        if (isEditable(cell.row, cell.field)) {
            changes.push_back(CellChange{cell.row, cell.field, value(cell.row, cell.field),
                                         CellValue::fromBytes(cell.bytes)});
        }
    }
    return push(label, std::move(changes));
}

// Distinct values in row order. Empty values, unencodable ones and values over longValue are left
// out.
std::vector<std::string> HeaderTableModel::valuesSeen(Field field) const {
    std::vector<std::string> values;
    std::unordered_set<std::string> seen;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        CellValue current = value(static_cast<int>(row), field);
        if (current.encoded && !current.bytes.empty() && current.bytes.size() <= longValue &&
            seen.insert(current.bytes).second) {
            values.push_back(std::move(current.bytes));
        }
    }
    return values;
}

// Counts every pending cell, including cells whose value cannot be written.
bool HeaderTableModel::hasUnsavedChanges() const {
    return m_changedCells > 0;
}

bool HeaderTableModel::rowChanged(int row) const {
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return std::any_of(r.pending.begin(), r.pending.end(), [](const auto& p) { return p; });
}

// Empty when the row can be written. Otherwise it gives the read-only reason, or else the first
// pending cell with a problem, in field table order, as "caption: problem".
QString HeaderTableModel::rowBlocked(int row) const {
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    if (!r.read.readOnlyReason.empty()) {
        return ui::fromUtf8(r.read.readOnlyReason);
    }
    for (const header::FieldInfo& info : header::fieldTable()) {
        const auto& pending = r.pending[header::index(info.field)];
        if (pending) {
            const QString problem = cellProblem(*pending);
            if (!problem.isEmpty()) {
                return QStringLiteral("%1: %2").arg(ui::fromUtf8(info.caption), problem);
            }
        }
    }
    return {};
}

std::vector<PendingChange> HeaderTableModel::pendingChanges() const {
    std::vector<PendingChange> changes;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        for (const header::FieldInfo& info : header::fieldTable()) {
            const auto& pending = m_rows[row].pending[header::index(info.field)];
            if (pending) {
                changes.push_back(PendingChange{static_cast<int>(row), info.field,
                                                m_rows[row].read.values[header::index(info.field)],
                                                *pending});
            }
        }
    }
    return changes;
}

// Starts from the read values and stamp. A pending unencodable value leaves that field at its read
// bytes.
RowEdit HeaderTableModel::editOf(int row) const {
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    RowEdit edit{r.read.path, r.read.values, r.read.stamp};
    for (std::size_t i = 0; i < header::fieldCount; ++i) {
        if (r.pending[i] && r.pending[i]->encoded) {
            edit.values[i] = r.pending[i]->bytes;
        }
    }
    return edit;
}

// Drops each pending edit and decrements the counter, replaces the read data with the reread row,
// and empties both caches so they are rebuilt on next display. The undo stack is left as it is.
void HeaderTableModel::markSaved(int row, TableRow reread) {
    Row& r = m_rows[static_cast<std::size_t>(row)];
    for (auto& pending : r.pending) {
        if (pending) {
            pending.reset();
            --m_changedCells;
        }
    }
    r.read = std::move(reread);
    r.shownReady = 0;
    r.shownName = QString();
    r.saveError.clear();
    emit dataChanged(index(row, 0), index(row, tableColumnCount - 1));
}

// Pending edits stay. The next apply to the row clears the message.
void HeaderTableModel::markSaveFailed(int row, const QString& message) {
    m_rows[static_cast<std::size_t>(row)].saveError = message;
    emit dataChanged(index(row, statusColumn), index(row, statusColumn));
}

} // namespace lhp::table
