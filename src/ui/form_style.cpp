/*
 * Gives the windows a shared Japanese font, and scales layouts designed at 96 dpi by the window's
 * logical DPI. The scaled controls go into a fixed-size content widget inside a frameless scroll
 * area. OuterGeometry watches the window's show, move and resize events and, once a frame size is
 * known, shrinks the client size so the whole frame matches the designed size. WheelGuard keeps
 * the wheel from changing an unfocused drop-down box.
 */
#include "ui/form_style.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QScrollArea>
#include <QWidget>

#include <cmath>

namespace lhp::ui {

QString formFontFamily() {
    const QStringList installed = QFontDatabase::families();
    const QString candidates[] = {
        QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
        QStringLiteral("IPAPGothic"),      QStringLiteral("IPA Pゴシック"),
        QStringLiteral("VL PGothic"),      QStringLiteral("Noto Sans CJK JP"),
    };
    for (const QString& family : candidates) {
        if (installed.contains(family)) {
            return family;
        }
    }
    // Nothing known is installed: leave the choice to the font configuration's substitutes.
    return candidates[0];
}

QFont formFont(int pointSize, bool bold) {
    QFont font(formFontFamily(), pointSize);
    font.setBold(bold);
    return font;
}

// At a logical DPI of 144 the factor is 1.5, so a 20-pixel design width becomes 30.
DesignScale::DesignScale(const QWidget& widget) : m_factor(widget.logicalDpiY() / 96.0) {}

int DesignScale::operator()(int designPixels) const {
    // lround rounds halves away from zero: 15 design pixels at factor 1.25 give 18.75, which
    // becomes 19.
    return static_cast<int>(std::lround(designPixels * m_factor));
}

QRect DesignScale::operator()(const QRect& design) const {
    // Width and height are scaled on their own, not taken from scaled edges, so a control keeps
    // its scaled size.
    return QRect((*this)(design.left()), (*this)(design.top()), (*this)(design.width()),
                 (*this)(design.height()));
}

QSize DesignScale::operator()(const QSize& design) const {
    return QSize((*this)(design.width()), (*this)(design.height()));
}

ScrolledLayout::ScrolledLayout(QWidget* window, const DesignScale& scale, QSize designClientSize)
    : m_area(new QScrollArea(window)), m_content(new QWidget) {
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setFocusPolicy(Qt::NoFocus);
    // The content keeps its fixed size, and the area scrolls it when the window is smaller.
    m_area->setWidgetResizable(false);
    m_content->setFixedSize(scale(designClientSize));
    m_area->setWidget(m_content);
}

OuterGeometry::OuterGeometry(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
}

// The client is first given the whole outer size; fit() later subtracts the frame from it.
void OuterGeometry::set(const QRect& frame) {
    m_pendingOuterSize = frame.size();
    m_requestedSize = frame.size();
    m_window->move(frame.topLeft());
    m_window->resize(frame.size());
}

bool OuterGeometry::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        // Before the window is visible it has no frame to measure.
        if (watched == m_window && m_window->isVisible()) {
            fit();
        }
        break;
    default:
        break;
    }
    return false;
}

void OuterGeometry::fit() {
    if (!m_pendingOuterSize) {
        return;
    }
    // Another size means the user or the window manager resized the window, and that size is kept.
    if (m_window->size() != m_requestedSize) {
        m_pendingOuterSize.reset();
        return;
    }
    const QSize frameExtra = m_window->frameGeometry().size() - m_window->size();
    if (frameExtra == QSize(0, 0)) {
        return; // no frame known (yet)
    }
    // For a 514x243 frame with 8x31 of border, the client becomes 506x212.
    m_requestedSize = *m_pendingOuterSize - frameExtra;
    m_pendingOuterSize.reset();
    // The Resize event this causes calls fit() again, which returns at once because nothing is
    // pending.
    m_window->resize(m_requestedSize);
}

namespace {

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Handled here but not accepted: Qt offers the wheel to the parents, so the
            // window's scroll area scrolls.
            event->ignore();
            return true;
        }
        return false;
    }
};

} // namespace

void ignoreWheelUnlessFocused(QComboBox* combo) {
    // The wheel no longer gives the box focus, as a combo box's default focus policy would.
    combo->setFocusPolicy(Qt::StrongFocus);
    // The guard is a child of the combo box and is deleted with it.
    combo->installEventFilter(new WheelGuard(combo));
}

} // namespace lhp::ui
