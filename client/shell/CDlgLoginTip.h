#pragma once
// The login dialog's status strip: a frameless window kept directly below the dialog, as wide as
// it and 30 pixels high, with the status text (1374) and a "^" button (1008) that hides the strip.
#include <QWidget>

class QLabel;
class QPushButton;

namespace vm {

class CDlgLoginTip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kText = 1374;
    static constexpr int kHideButton = 1008;
    static constexpr int kHeight = 30;

    explicit CDlgLoginTip(QWidget* owner);

    // Shows `text`, with or without the "^" button, and the strip.
    void ShowText(const QString& text, bool withHideButton);
    QString Text() const;
    QPushButton* HideButton() const { return hideButton_; }
    // Below `owner`'s frame, as wide as it.
    void FollowOwner();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* owner_;
    QLabel* text_ = nullptr;
    QPushButton* hideButton_ = nullptr;
};

}  // namespace vm
