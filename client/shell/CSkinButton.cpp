/*
 * Builds a focusless image button that shows a text caption instead when its normal image cannot
 * be set.
 */
#include "client/shell/CSkinButton.h"

#include "client/widgets/CImageEx.h"

namespace vm {

CSkinButton::CSkinButton(const QString& normalImage, const QString& fallbackCaption, QWidget* parent)
    : CButtonST(parent) {
    setFocusPolicy(Qt::NoFocus);
    if (!SetImages(normalImage)) SetCaption(fallbackCaption);
}

QString CSkinButton::PressedName(const QString& normalImage) { return CImageEx::PressedName(normalImage); }

}  // namespace vm
