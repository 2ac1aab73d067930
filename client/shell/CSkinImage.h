#pragma once
// Images of the image folder as QImage for drawing in paint handlers, loaded once through the
// widget kit's CImageEx and kept for the process (user-interface thread only). A missing file
// gives a null image; callers draw a plain shape instead.
#include <QImage>
#include <QString>

namespace vm {

class CSkinImage {
public:
    static QImage Load(const QString& name);
};

}  // namespace vm
