#include "client/shell/CSkinButton.h"

#include "client/shell/CSkinImage.h"

#include <QPainter>

namespace vm {

CSkinButton::CSkinButton(const QString& normalImage, const QString& fallbackLabel, QWidget* parent)
    : QAbstractButton(parent),
      normalName_(normalImage),
      label_(fallbackLabel),
      normal_(CSkinImage::Load(normalImage)),
      pressed_(CSkinImage::Load(PressedName(normalImage))) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QString CSkinButton::PressedName(const QString& normalImage) {
    QString name = normalImage;
    const int at = name.lastIndexOf(QStringLiteral("-01"));
    if (at >= 0) name.replace(at, 3, QStringLiteral("-02"));
    return name;
}

QSize CSkinButton::sizeHint() const { return normal_.isNull() ? QSize(28, 28) : normal_.size(); }

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool down = isDown() || isChecked();
    const QImage& face = down && !pressed_.isNull() ? pressed_ : normal_;
    if (!isEnabled()) painter.setOpacity(0.4);
    if (!face.isNull()) {
        painter.drawImage(rect(), face);
        return;
    }
    // No image in the skin folder: a plain face that still says what the button does.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(230, 230, 230));
    painter.setBrush(down ? QColor(20, 60, 100) : QColor(40, 90, 140));
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 4, 4);
    QFont font = painter.font();
    font.setPixelSize(qMax(8, height() / 3));
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, label_);
}

}  // namespace vm
