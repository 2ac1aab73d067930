/*
 * A QLabel that lets its parent's background show through, with chainable setters for text colour,
 * point size and weight.
 */
#include "client/widgets/CLabel.h"

namespace vm {

CLabel::CLabel(QWidget* parent) : CLabel(QString(), parent) {}

CLabel::CLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

CLabel& CLabel::SetTextColor(const QColor& color) {
    // Each setter copies the palette or font, changes one field and reapplies it. It returns *this
    // so calls chain, as in SetTextColor(c).SetFontSize(12).
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
    return *this;
}

CLabel& CLabel::SetFontSize(int pointSize) {
    QFont f = font();
    f.setPointSize(pointSize);
    setFont(f);
    return *this;
}

CLabel& CLabel::SetFontBold(bool bold) {
    QFont f = font();
    f.setBold(bold);
    setFont(f);
    return *this;
}

}  // namespace vm
