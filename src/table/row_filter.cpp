/*
 * Decides which model rows the view shows, and sorts them ignoring letter case. The setters keep
 * the search text, its column and the findings switch, and re-filter only when one of them
 * changes. filterAcceptsRow then reads each source row through the model's roles and display text,
 * so it matches names and values as the table shows them.
 */
#include "table/row_filter.h"

#include "table/header_table_model.h"

namespace lhp::table {

RowFilter::RowFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void RowFilter::setSearch(const QString& text, int column) {
    if (text == m_text && column == m_column) {
        return;
    }
    m_text = text;
    m_column = column;
    invalidateRowsFilter();
}

void RowFilter::setFindingsOnly(bool only) {
    if (only == m_findingsOnly) {
        return;
    }
    m_findingsOnly = only;
    invalidateRowsFilter();
}

bool RowFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* model = sourceModel();
    // The findings test comes first, so while it is on, a row without findings stays hidden
    // whatever the search text.
    if (m_findingsOnly && !model->index(sourceRow, statusColumn, sourceParent)
                               .data(HeaderTableModel::HasFindingsRole)
                               .toBool()) {
        return false;
    }
    if (m_text.isEmpty()) {
        return true;
    }
    const auto holds = [&](int column) {
        return model->index(sourceRow, column, sourceParent)
            .data(Qt::DisplayRole)
            .toString()
            .contains(m_text, Qt::CaseInsensitive);
    };
    if (m_column >= 0) {
        return holds(m_column);
    }
    for (int column = 0; column < model->columnCount(sourceParent); ++column) {
        if (holds(column)) {
            return true;
        }
    }
    return false;
}

} // namespace lhp::table
