#pragma once
// An image button: the normal image, the pressed image while held down (or checked), a faded grey
// copy of the normal image while disabled, a hand cursor, a tooltip and an optional caption drawn
// under the image. Without an image it draws a flat plate with its caption.
#include <QAbstractButton>
#include <QPixmap>

namespace vm {

class CButtonST : public QAbstractButton {
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // Loads the normal image and its "-02" pressed image (CSkinImage); the button takes the normal
    // image's size unless a size was fixed. False when the normal image cannot be loaded.
    bool SetImages(const QString& normalName);
    bool SetImages(const QString& normalName, const QString& pressedName);
    const QString& ImageName() const { return imageName_; }
    bool HasImage() const { return !normal_.isNull(); }

    void SetCaption(const QString& caption);
    void SetCaptionColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap FaceForState() const;

    QString imageName_;
    QPixmap normal_;
    QPixmap pressed_;
    QPixmap disabled_;
    QColor captionColor_ = Qt::white;
};

}  // namespace vm
