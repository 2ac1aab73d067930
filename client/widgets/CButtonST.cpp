/*
 * Draws an image button. SetImages loads the normal and pressed pixmaps and derives a greyed
 * disabled face from the normal one. sizeHint sizes the widget to the image plus a caption strip.
 * paintEvent picks the face for the current state and draws it with the caption below it. When no
 * image is loaded, it draws a filled rounded box with centred text instead.
 */
#include "client/widgets/CButtonST.h"

#include "client/widgets/CImageEx.h"

#include <QImage>
#include <QPainter>

namespace vm {

namespace {

constexpr int kCaptionHeight = 14;

// The disabled look: the image in grey at reduced opacity.
QPixmap Greyed(const QPixmap& source) {
    if (source.isNull()) return {};
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            // Alpha is scaled to 45 percent, e.g. 255 becomes 114.
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 45 / 100);
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

bool CButtonST::SetImages(const QString& normalName) {
    // The pressed image name is derived from the normal one by CImageEx.
    return SetImages(normalName, CImageEx::PressedName(normalName));
}

bool CButtonST::SetImages(const QString& normalName, const QString& pressedName) {
    imageName_ = normalName;
    normal_ = CImageEx::Load(normalName);
    // An empty pressed name leaves no pressed face, so the normal face is also shown when down or
    // checked.
    pressed_ = pressedName.isEmpty() ? QPixmap() : CImageEx::Load(pressedName);
    disabled_ = Greyed(normal_);
    // The widget is resized only when the normal image loaded; a failed load keeps the current
    // size and falls back to the drawn box.
    if (!normal_.isNull()) resize(sizeHint());
    update();
    return !normal_.isNull();
}

void CButtonST::SetCaption(const QString& caption) {
    setText(caption);
    if (!normal_.isNull()) resize(sizeHint());
    update();
}

void CButtonST::SetCaptionColor(const QColor& color) {
    captionColor_ = color;
    update();
}

QSize CButtonST::sizeHint() const {
    // Without an image the hint is a fixed 60x24.
    if (normal_.isNull()) return {60, 24};
    const QSize image = normal_.deviceIndependentSize().toSize();
    // A 32x32 image with a caption gives 48x46: width at least 48, height plus the 14-pixel
    // caption strip.
    return text().isEmpty() ? image : QSize(std::max(image.width(), 48), image.height() + kCaptionHeight);
}

QPixmap CButtonST::FaceForState() const {
    if (!isEnabled()) return disabled_;
    // The pressed face serves both the held-down and the checked state.
    if ((isDown() || isChecked()) && !pressed_.isNull()) return pressed_;
    return normal_;
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap face = FaceForState();
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(isEnabled() ? captionColor_ : QColor(170, 170, 170));
    if (face.isNull()) {
        painter.setBrush(isDown() ? QColor(0, 70, 110) : QColor(0, 102, 153));
        painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 4, 4);
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const QSize image = face.deviceIndependentSize().toSize();
    // The caption is drawn only when the widget is tall enough for image and caption strip.
    // Otherwise the image is centred vertically and the caption is omitted.
    const bool withCaption = !text().isEmpty() && height() >= image.height() + kCaptionHeight;
    const int top = withCaption ? 0 : (height() - image.height()) / 2;
    // The image is drawn at its own size, centred horizontally, and is not scaled to the widget.
    const QRect target((width() - image.width()) / 2, top, image.width(), image.height());
    painter.drawPixmap(target, face);
    if (withCaption)
        painter.drawText(QRect(0, image.height(), width(), height() - image.height()), Qt::AlignCenter, text());
}

}  // namespace vm
