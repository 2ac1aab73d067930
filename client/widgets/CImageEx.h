#pragma once
// The client's images: a name without a folder is taken from the image folder
// (vm::CProgramFolder::Skins()). The first load records that folder as "CurSkinPath" in section
// "SKININO" of SkinInfo.ini in the program folder.
#include <QPixmap>
#include <QString>

#include <filesystem>

namespace vm {

class CImageEx {
public:
    static constexpr const char* kSkinRecordFile = "SkinInfo.ini";
    static constexpr const char* kSkinSection = "SKININO";
    static constexpr const char* kSkinPathKey = "CurSkinPath";

    // An absolute name as it is; anything else below the image folder.
    static std::filesystem::path Resolve(const QString& name);
    // The image, or a null pixmap when it cannot be read.
    static QPixmap Load(const QString& name);
    // The pressed image of a button: the last "-01" of the name becomes "-02"
    // ("TurnUp-01.png" -> "TurnUp-02.png"). A name without "-01" has no pressed image: empty.
    static QString PressedName(const QString& normalName);
};

}  // namespace vm
