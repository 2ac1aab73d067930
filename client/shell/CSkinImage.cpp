#include "client/shell/CSkinImage.h"

#include "client/platform/CProgramFolder.h"

#include <QHash>

namespace vm {

QImage CSkinImage::Load(const QString& name) {
    static QHash<QString, QImage> cache;  // user-interface thread only
    const auto found = cache.constFind(name);
    if (found != cache.constEnd()) return *found;
    const QString path = QString::fromStdString((CProgramFolder::Skins() / name.toStdString()).string());
    QImage image(path);
    cache.insert(name, image);
    return image;
}

}  // namespace vm
