/*
 * Supplies the table's in-place editors: the default editor for a column with no field or a field
 * that is not a list, else an editable combo box filled from the list source, with each entry's
 * bytes kept as its item data. setEditorData selects the entry whose bytes equal the cell's and
 * then shows the cell's edit text. setModelData passes the text to the commit callback, together
 * with the entry's bytes while a picked entry is still shown unchanged. The model argument is
 * ignored.
 */
#include "table/cell_delegate.h"

#include "table/header_table_model.h"
#include "ui/text_bridge.h"

#include <QComboBox>
#include <QLineEdit>

namespace lhp::table {

CellDelegate::CellDelegate(ListSource lists, Commit commit, QObject* parent)
    : QStyledItemDelegate(parent), m_lists(std::move(lists)), m_commit(std::move(commit)) {}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto field = fieldOfColumn(index.column());
    if (!field || !header::info(*field).isList) {
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    // As in the main window: typed text is never changed into an entry, nor added to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Without a completer, typing is never filled out to an entry's text.
    combo->setCompleter(nullptr);
    for (const std::string& entry : m_lists(*field)) {
        combo->addItem(ui::displayText(entry), QByteArray::fromStdString(entry));
    }
    return combo;
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QByteArray bytes = index.data(HeaderTableModel::BytesRole).toByteArray();
        // findData gives -1 when no entry holds the cell's bytes, and index -1 leaves nothing
        // selected.
        const int entry = combo->findData(bytes);
        combo->setCurrentIndex(entry);
        // Set after the index, because setCurrentIndex replaces the edit text with the selected
        // entry's text.
        combo->setEditText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int entry = combo->currentIndex();
        // An entry picked and left as shown: its bytes, which its text may not give back.
        if (entry >= 0 && combo->currentText() == combo->itemText(entry)) {
            m_commit(index, combo->currentText(),
                     combo->itemData(entry).toByteArray().toStdString());
        } else {
            m_commit(index, combo->currentText(), std::nullopt);
        }
        return;
    }
    // An editor of any other type commits nothing.
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        m_commit(index, edit->text(), std::nullopt);
    }
}

} // namespace lhp::table
