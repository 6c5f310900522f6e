#pragma once
// What the three windows share: the font, and layouts given in pixels at 96 dots per inch.
// A window's controls keep their designed places and sizes (scaled to the screen); the window
// scrolls them when it is smaller than its layout.

#include <QFont>
#include <QRect>
#include <QString>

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

} // namespace lhp::ui
