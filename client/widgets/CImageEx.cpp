/*
 * Loads the client's images by name. Resolve puts a relative name below the image folder, Load
 * reads the resolved file through the process-wide QPixmapCache, and PressedName derives a
 * button's pressed-image name from its normal one.
 */
#include "client/widgets/CImageEx.h"

#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"

#include <QPixmapCache>

#include <mutex>

namespace vm {

namespace {

void RecordSkinFolderOnce() {
    static std::once_flag once;
    // call_once writes the folder record once per process, even when the first loads happen on
    // several threads at once.
    std::call_once(once, [] {
        std::string folder = CProgramFolder::Skins().string();
        if (!folder.empty() && folder.back() != '/') folder += '/';
        CProfileIni::WriteString(CProgramFolder::File(CImageEx::kSkinRecordFile), CImageEx::kSkinSection,
                                 CImageEx::kSkinPathKey, folder);
    });
}

}  // namespace

std::filesystem::path CImageEx::Resolve(const QString& name) {
    const std::filesystem::path path(name.toStdString());
    return path.is_absolute() ? path : CProgramFolder::Skins() / path;
}

QPixmap CImageEx::Load(const QString& name) {
    RecordSkinFolderOnce();
    const QString file = QString::fromStdString(Resolve(name).string());
    QPixmap pixmap;
    // The cache is keyed by the resolved path. A failed load is not cached, so a missing file is
    // tried again on every call.
    if (QPixmapCache::find(file, &pixmap)) return pixmap;
    if (pixmap.load(file)) QPixmapCache::insert(file, pixmap);
    return pixmap;
}

QString CImageEx::PressedName(const QString& normalName) {
    const qsizetype at = normalName.lastIndexOf(QLatin1String("-01"));
    if (at < 0) return {};
    QString pressed = normalName;
    pressed.replace(at, 3, QLatin1String("-02"));
    return pressed;
}

}  // namespace vm
