/*
 * Shows the login dialog's status strip, drawn with a pale yellow background and dark red text and
 * hidden until ShowText is called. ShowText sets the text and whether the "^" button shows, then
 * moves the strip under the dialog before showing it. The "^" button only hides the strip again.
 * resizeEvent lays out the label and the square button within the fixed height.
 */
#include "client/shell/CDlgLoginTip.h"

#include <QLabel>
#include <QPushButton>

namespace vm {

CDlgLoginTip::CDlgLoginTip(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), owner_(owner) {
    // Lets the palette's Window colour fill the strip's background, not only the label's text.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 250, 205));
    palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    setPalette(palette);
    text_ = new QLabel(this);
    text_->setObjectName(QString::number(kText));
    hideButton_ = new QPushButton(QStringLiteral("^"), this);
    hideButton_->setObjectName(QString::number(kHideButton));
    hideButton_->setToolTip(QStringLiteral("隐藏"));
    connect(hideButton_, &QPushButton::clicked, this, &QWidget::hide);
    // Hidden from the start, so the strip is only seen through ShowText.
    hide();
}

void CDlgLoginTip::ShowText(const QString& text, bool withHideButton) {
    text_->setText(text);
    hideButton_->setVisible(withHideButton);
    // The position is worked out again on every show because the dialog may have moved since the
    // last one.
    FollowOwner();
    show();  // a tool window of the dialog: it stays above its owner
}

QString CDlgLoginTip::Text() const { return text_->text(); }

void CDlgLoginTip::FollowOwner() {
    const QRect frame = owner_->frameGeometry();
    // QRect::bottom() is top + height - 1, so +1 is the first row below the frame: a frame at top
    // 100 and 400 high ends at 499, and the strip starts at 500.
    setGeometry(frame.left(), frame.bottom() + 1, frame.width(), kHeight);
}

void CDlgLoginTip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button is kHeight - 6 = 24 pixels square, 3 from the top and 4 from the right edge. At
    // width 300 the label is 260 wide and the button sits at x 272. The label is never narrower
    // than 10.
    const int button = kHeight - 6;
    text_->setGeometry(8, 0, qMax(10, width() - button - 16), kHeight);
    hideButton_->setGeometry(width() - button - 4, 3, button, button);
}

}  // namespace vm
