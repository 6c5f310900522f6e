#pragma once
// Editing a cell in place: a line edit, or for Genre and MidiDevice an editable drop-down box
// offering a list. An entry picked from the list gives back exactly its bytes. What the editor
// holds when it closes goes to a callback, which decides which cells it sets (the one edited,
// or every selected cell of its column).

#include "header/field_table.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lhp::table {

class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The list a drop-down field offers, as code page 932 bytes.
    using ListSource = std::function<std::vector<std::string>(header::Field field)>;
    // Sets the edited cell (an index of the view's model) to the text typed, or to the bytes of
    // the entry picked.
    using Commit = std::function<void(const QModelIndex& index, const QString& text,
                                      const std::optional<std::string>& picked)>;

    CellDelegate(ListSource lists, Commit commit, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    ListSource m_lists;
    Commit m_commit;
};

} // namespace lhp::table
