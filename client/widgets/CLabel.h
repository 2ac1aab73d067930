#pragma once
// A transparent text label with its own colour, font size and weight.
#include <QLabel>

namespace vm {

class CLabel : public QLabel {
public:
    explicit CLabel(QWidget* parent = nullptr);
    CLabel(const QString& text, QWidget* parent);

    CLabel& SetTextColor(const QColor& color);
    CLabel& SetFontSize(int pointSize);
    CLabel& SetFontBold(bool bold);
};

}  // namespace vm
