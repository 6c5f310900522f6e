#pragma once
// The sixteen header-field controls of the main window and the bytes behind them. The controls
// are the only store of the header's values; this class is how the rest of the window reads and
// sets them as code page 932 bytes. The two drop-down boxes keep each list entry's bytes in the
// entry (Qt::UserRole, a QByteArray), so picking an entry gives back exactly its bytes and the
// list rule compares bytes, not Unicode.

#include "header/field_table.h"
#include "text/codec.h"
#include "ui/bound_text.h"

#include <QObject>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;

namespace lhp::ui {

// A field whose edited text code page 932 cannot hold.
struct FieldProblem {
    header::Field field;
    text::EncodeError error;
};

class FieldBinding : public QObject {
    Q_OBJECT
public:
    explicit FieldBinding(QObject* parent = nullptr);

    // Each field is bound once, to an edit box or (Genre, MidiDevice) to an editable combo box.
    void bind(header::Field field, QLineEdit* edit);
    void bind(header::Field field, QComboBox* combo);

    // Sets the field's text (a combo box's edit part) to `bytes`; not a user edit.
    void setValue(header::Field field, std::string bytes);
    // Sets the field's text from Unicode; see BoundText::setText.
    void setText(header::Field field, const QString& text);
    // Empties the sixteen texts; the drop-down lists stay.
    void clearAll();

    // The sixteen values in composition order, or the first field that cannot be encoded.
    Result<header::FieldValues, FieldProblem> values() const;

    // The drop-down list rule: appends `bytes` to the field's list unless an entry with exactly
    // these bytes is there already. Returns true when it appended.
    bool addToList(header::Field field, const std::string& bytes);
    // Appends an entry whatever the list holds.
    void appendToList(header::Field field, const std::string& bytes);
    // Empties the list and the text of a combo-box field.
    void clearList(header::Field field);
    // The entries' bytes, in list order.
    std::vector<std::string> listEntries(header::Field field) const;

private:
    QComboBox* combo(header::Field field) const;

    std::array<std::unique_ptr<BoundText>, header::fieldCount> m_texts;
    std::array<QComboBox*, header::fieldCount> m_combos{};
};

} // namespace lhp::ui
