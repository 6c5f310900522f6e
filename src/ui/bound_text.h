#pragma once
// The code page 932 bytes behind one line edit.
//
// A value read from a file or from the settings file may hold bytes that no Unicode text gives
// back: invalid bytes, the duplicate NEC/IBM codes, CR LF, NUL. So the value is kept as the bytes
// it was set to for as long as the edit still shows exactly the text put there for them; once the
// text differs (typed, pasted, deleted), the value is the text encoded again. A character code
// page 932 cannot hold is never turned into '?': the edit is marked and says which character,
// and value() reports it.
//
// A value too long for a line edit to handle at typing speed (a never-closed quote can pull a
// whole file into one field) is shown as a bounded preview; the edit is then read-only, keeps
// the whole value, and offers "値を消去" in its context menu to start over empty.

#include "base/result.h"
#include "text/codec.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>

class QLineEdit;
class QPoint;
class QWidget;

namespace lhp::ui {

class BoundText : public QObject {
    Q_OBJECT
public:
    // Values longer than this many bytes are shown as a preview.
    static constexpr std::size_t previewThreshold = 32 * 1024;
    // How much of such a value the preview shows, in bytes (cut on a character boundary).
    static constexpr std::size_t previewBytes = 4096;

    // `edit` holds the text; `marked` is the widget that shows an error (the edit itself, or the
    // combo box around it). Both must outlive this object.
    BoundText(QLineEdit* edit, QWidget* marked, QObject* parent = nullptr);

    // Sets the value to `bytes` and shows them. Not a user edit.
    void setBytes(std::string bytes);
    // Sets the value from Unicode text; a character code page 932 cannot hold leaves the edit in
    // error, as if it had been typed.
    void setText(const QString& text);

    // The bytes, or the first character the edited text cannot hold in code page 932.
    Result<std::string, text::EncodeError> value() const;
    // The character the current text cannot hold, if any.
    const std::optional<text::EncodeError>& error() const { return m_error; }

    // The text shown for `bytes`: all of it, or the preview of a long value.
    static QString shownText(std::string_view bytes);

private:
    void textChanged();
    void showMarks();
    void showContextMenu(const QPoint& at);

    QLineEdit* m_edit;
    QWidget* m_marked;
    std::string m_bytes;
    // The edit's text right after m_bytes were put there; nothing when the text is the value.
    std::optional<QString> m_shown;
    bool m_preview = false;
    bool m_updating = false; // the edit's text is being set by setBytes/setText
    std::optional<text::EncodeError> m_error;
};

} // namespace lhp::ui
