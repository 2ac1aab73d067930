#pragma once
// An image button of the shell: its normal image ("...-01.png") and, while pressed, the image of
// the same name with "-02" in place of "-01", both from the skin folder. A missing image is drawn
// as a plain rounded face with a short label, so the button stays usable.
#include <QAbstractButton>
#include <QImage>
#include <QString>

namespace vm {

class CSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    CSkinButton(const QString& normalImage, const QString& fallbackLabel, QWidget* parent);

    // "-01" -> "-02" (the name unchanged when it has no "-01").
    static QString PressedName(const QString& normalImage);
    const QString& ImageName() const { return normalName_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString normalName_;
    QString label_;
    QImage normal_;
    QImage pressed_;
};

}  // namespace vm
