/*
 * Keeps a line edit's value as bytes. setBytes and setText fill the edit with m_updating raised,
 * so the textChanged signal they cause is skipped; each then calls textChanged itself. After every
 * user edit, textChanged checks whether the text still equals m_shown or can be encoded, and
 * showMarks colours the edit and sets the tooltip. value() hands back the stored bytes while the
 * text is unchanged, and otherwise encodes the text again.
 */
#include "ui/bound_text.h"

#include "ui/text_bridge.h"

#include <QColor>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>

#include <limits>
#include <memory>

namespace lhp::ui {

BoundText::BoundText(QLineEdit* edit, QWidget* marked, QObject* parent)
    : QObject(parent), m_edit(edit), m_marked(marked), m_shown(QString()) {
    // The fields have no length limit of their own (QLineEdit's default is 32767).
    m_edit->setMaxLength(std::numeric_limits<int>::max());
    m_edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_edit, &QLineEdit::textChanged, this, &BoundText::textChanged);
    connect(m_edit, &QWidget::customContextMenuRequested, this, &BoundText::showContextMenu);
}

// A 40000-byte value is over previewThreshold (32768), so only its first 4096 bytes or fewer are
// shown, followed by an ellipsis; a 32768-byte value is shown whole.
QString BoundText::shownText(std::string_view bytes) {
    if (bytes.size() <= previewThreshold) {
        return displayText(bytes);
    }
    return displayText(bytes.substr(0, text::characterBoundary(bytes, previewBytes))) +
           QChar(0x2026); // …
}

void BoundText::setBytes(std::string bytes) {
    m_preview = bytes.size() > previewThreshold;
    const QString shown = shownText(bytes);
    m_bytes = std::move(bytes);
    m_updating = true;
    m_edit->setReadOnly(m_preview);
    m_edit->setText(shown);
    m_edit->setCursorPosition(0);
    m_updating = false;
    // What the edit holds now, which is what it will be compared with.
    m_shown = m_edit->text();
    // The signal raised by setText was skipped, so this call clears any error left from the old
    // text and refreshes the marks.
    textChanged();
}

void BoundText::setText(const QString& text) {
    auto encoded = encodeText(text);
    if (encoded) {
        setBytes(std::move(*encoded));
        return;
    }
    // Text that cannot be encoded leaves no stored bytes and no m_shown, so value() and
    // textChanged encode the text again and report its first character that cannot be held.
    m_preview = false;
    m_bytes.clear();
    m_shown.reset();
    m_updating = true;
    m_edit->setReadOnly(false);
    m_edit->setText(text);
    m_updating = false;
    textChanged();
}

Result<std::string, text::EncodeError> BoundText::value() const {
    if (m_shown && m_edit->text() == *m_shown) {
        return m_bytes;
    }
    return encodeText(m_edit->text());
}

void BoundText::textChanged() {
    if (m_updating) {
        return;
    }
    if (m_shown && m_edit->text() == *m_shown) {
        m_error.reset();
    } else if (auto encoded = encodeText(m_edit->text()); !encoded) {
        m_error = encoded.error();
    } else {
        m_error.reset();
    }
    showMarks();
}

void BoundText::showMarks() {
    QPalette palette; // resolves nothing: the inherited colours
    QString tip;
    if (m_error) {
        palette.setColor(QPalette::Base, QColor(0xff, 0xc8, 0xc8));
        tip = QStringLiteral("この文字はシフトJIS (コードページ 932) で表せません: %1")
                  .arg(characterName(*m_error));
    } else if (m_preview) {
        tip = QStringLiteral("長い値 (%1 バイト) のため先頭だけを表示しています。値は全体がそのまま"
                             "出力されます。右クリックの「値を消去」で空にすると編集できます。")
                  .arg(static_cast<qulonglong>(m_bytes.size()));
    }
    m_edit->setPalette(palette);
    m_marked->setToolTip(tip);
}

void BoundText::showContextMenu(const QPoint& at) {
    // The unique_ptr deletes the menu once the blocking exec() returns.
    std::unique_ptr<QMenu> menu(m_edit->createStandardContextMenu());
    if (m_preview) {
        menu->addSeparator();
        // setBytes with empty bytes clears m_preview, which makes the edit writable again and
        // removes the preview tooltip.
        menu->addAction(QStringLiteral("値を消去"), this, [this] { setBytes({}); });
    }
    menu->exec(m_edit->mapToGlobal(at));
}

} // namespace lhp::ui
