#pragma once
// Sorting and filtering of the table's rows: a search text (in any column or one), and "only
// files with findings".

#include <QSortFilterProxyModel>

namespace lhp::table {

class RowFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit RowFilter(QObject* parent = nullptr);

    // Rows holding `text` (letter case ignored) in `column`, or in any column for -1.
    void setSearch(const QString& text, int column);
    void setFindingsOnly(bool only);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_text;
    int m_column = -1;
    bool m_findingsOnly = false;
};

} // namespace lhp::table
