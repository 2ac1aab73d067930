#pragma once
// The shell's image button: the widget kit's CButtonST with its normal image ("...-01.png") and
// pressed image ("...-02.png") from the image folder; when the image is missing, a plate with a
// short caption, so the button still says what it does.
#include "client/widgets/CButtonST.h"

#include <QString>

namespace vm {

class CSkinButton : public CButtonST {
public:
    CSkinButton(const QString& normalImage, const QString& fallbackCaption, QWidget* parent);

    // "-01" -> "-02" (empty when the name has no "-01").
    static QString PressedName(const QString& normalImage);
};

}  // namespace vm
