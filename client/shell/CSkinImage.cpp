/*
 * Caches each image by name for the whole process, so every file is read and converted only once.
 */
#include "client/shell/CSkinImage.h"

#include "client/widgets/CImageEx.h"

#include <QHash>

namespace vm {

QImage CSkinImage::Load(const QString& name) {
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(name);
    // A failed load's null image is cached too, so a missing file is not looked for again.
    if (found != cache.constEnd()) return *found;
    const QImage image = CImageEx::Load(name).toImage();
    cache.insert(name, image);
    return image;
}

}  // namespace vm
