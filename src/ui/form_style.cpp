#include "ui/form_style.h"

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

DesignScale::DesignScale(const QWidget& widget) : m_factor(widget.logicalDpiY() / 96.0) {}

int DesignScale::operator()(int designPixels) const {
    return static_cast<int>(std::lround(designPixels * m_factor));
}

QRect DesignScale::operator()(const QRect& design) const {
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
    m_area->setWidgetResizable(false);
    m_content->setFixedSize(scale(designClientSize));
    m_area->setWidget(m_content);
}

} // namespace lhp::ui
