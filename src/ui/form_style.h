#pragma once
// What the three windows share: the font, and layouts given in pixels at 96 dots per inch.
// A window's controls keep their designed places and sizes (scaled to the screen); the window
// scrolls them when it is smaller than its layout.

#include <QFont>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QComboBox;
class QScrollArea;
class QWidget;

namespace lhp::ui {

// "ＭＳ Ｐゴシック" where it is installed, else a Japanese proportional gothic that Linux
// distributions ship (IPA P Gothic first).
QString formFontFamily();
QFont formFont(int pointSize = 9, bool bold = false);

// Places widgets given in design pixels (96 dots per inch) on a screen of any resolution.
class DesignScale {
public:
    explicit DesignScale(const QWidget& widget);
    int operator()(int designPixels) const;
    QRect operator()(const QRect& design) const;
    QSize operator()(const QSize& design) const;

private:
    double m_factor;
};

// A scroll area holding a content widget of the designed client size; the controls are created
// as children of content().
class ScrolledLayout {
public:
    ScrolledLayout(QWidget* window, const DesignScale& scale, QSize designClientSize);
    QScrollArea* area() const { return m_area; }
    QWidget* content() const { return m_content; }

private:
    QScrollArea* m_area;
    QWidget* m_content;
};

// Gives a top-level window's outer frame a position and size. Qt places a window by its frame
// but sizes it by its client area, and knows the frame only once a window manager has framed
// the window, some time after it was first shown; the size is corrected then, unless the user
// or the window manager resized the window to something else in between. Owned by the window.
class OuterGeometry : public QObject {
public:
    explicit OuterGeometry(QWidget* window);
    // Places the frame at frame.topLeft() and makes it frame.size(), now or once it is known.
    void set(const QRect& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QWidget* m_window;
    std::optional<QSize> m_pendingOuterSize; // the outer size asked for, until the frame is known
    QSize m_requestedSize;                   // the client size last asked for
};

// A drop-down box that a turn of the mouse wheel changes only while it has the keyboard focus:
// over an unfocused box the wheel scrolls the window instead, and it no longer gives the box the
// focus.
void ignoreWheelUnlessFocused(QComboBox* combo);

} // namespace lhp::ui
