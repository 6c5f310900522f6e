#include "ui/field_binding.h"

#include "header/field_rules.h"

#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>

#include <cassert>

namespace lhp::ui {

using header::Field;

namespace {

QByteArray toByteArray(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string entryBytes(const QComboBox& combo, int row) {
    return combo.itemData(row, Qt::UserRole).toByteArray().toStdString();
}

} // namespace

FieldBinding::FieldBinding(QObject* parent) : QObject(parent) {}

void FieldBinding::bind(Field field, QLineEdit* edit) {
    m_texts[header::index(field)] = std::make_unique<BoundText>(edit, edit);
}

void FieldBinding::bind(Field field, QComboBox* combo) {
    assert(combo->isEditable());
    m_combos[header::index(field)] = combo;
    m_texts[header::index(field)] = std::make_unique<BoundText>(combo->lineEdit(), combo);
    // An entry picked from the list (mouse, arrow keys, wheel, or Enter on its exact text)
    // brings its own bytes; Qt only sets its text.
    connect(combo, &QComboBox::activated, this, [this, field, combo](int row) {
        if (row >= 0) {
            m_texts[header::index(field)]->setBytes(entryBytes(*combo, row));
        }
    });
}

void FieldBinding::setValue(Field field, std::string bytes) {
    if (QComboBox* box = m_combos[header::index(field)]; box != nullptr) {
        // A text set from outside is no entry picked from the list; the arrow keys then start
        // from the top again.
        box->setCurrentIndex(-1);
    }
    m_texts[header::index(field)]->setBytes(std::move(bytes));
}

void FieldBinding::setText(Field field, const QString& text) {
    m_texts[header::index(field)]->setText(text);
}

void FieldBinding::clearAll() {
    for (const auto& text : m_texts) {
        text->setBytes({});
    }
}

Result<header::FieldValues, FieldProblem> FieldBinding::values() const {
    header::FieldValues values;
    for (const header::FieldInfo& info : header::fieldTable()) {
        auto value = m_texts[header::index(info.field)]->value();
        if (!value) {
            return Failed{FieldProblem{info.field, value.error()}};
        }
        values[header::index(info.field)] = std::move(*value);
    }
    return values;
}

QComboBox* FieldBinding::combo(Field field) const {
    QComboBox* box = m_combos[header::index(field)];
    assert(box != nullptr);
    return box;
}

std::vector<std::string> FieldBinding::listEntries(Field field) const {
    const QComboBox& box = *combo(field);
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(box.count()));
    for (int row = 0; row < box.count(); ++row) {
        entries.push_back(entryBytes(box, row));
    }
    return entries;
}

bool FieldBinding::addToList(Field field, const std::string& bytes) {
    std::vector<std::string> entries = listEntries(field);
    if (!header::addToListIfAbsent(entries, bytes)) {
        return false;
    }
    appendToList(field, bytes);
    return true;
}

void FieldBinding::appendToList(Field field, const std::string& bytes) {
    QComboBox& box = *combo(field);
    const QString text = box.currentText();
    box.addItem(BoundText::shownText(bytes), toByteArray(bytes));
    // Adding the first entry to an empty box selects it and replaces the text; the field's
    // text is not the list's business.
    if (box.currentText() != text) {
        box.setCurrentIndex(-1);
        box.setEditText(text);
    }
}

void FieldBinding::clearList(Field field) {
    QComboBox& box = *combo(field);
    box.clear();
    setValue(field, {});
}

} // namespace lhp::ui
