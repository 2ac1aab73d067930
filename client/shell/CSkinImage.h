#pragma once
// Images of the skin folder ("DefSkins/", CProgramFolder::Skins()), loaded once and kept for the
// process. A missing file gives a null image; callers draw a plain shape instead.
#include <QImage>
#include <QString>

namespace vm {

class CSkinImage {
public:
    static QImage Load(const QString& name);
};

}  // namespace vm
