// The rendered images: every image the windows name exists in DefSkins at its size (with the
// pressed twin of every "-01" button), bitmaps are real BMP files, the shutter sound is a valid
// WAV; and the widget kit's loader and image button on top of them.
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"
#include "client/shell/CPanelButtons.h"
#include "client/widgets/CButtonST.h"
#include "client/widgets/CImageEx.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <map>

namespace vm {
namespace {

// Maps each skin file name to its expected pixel size. The button helper also adds the pressed
// twin of each name at the same size.
std::map<QString, QSize> ExpectedImages() {
    std::map<QString, QSize> images;
    auto button = [&images](const QString& normal, QSize size) {
        images[normal] = size;
        images[CImageEx::PressedName(normal)] = size;
    };
    // Panel buttons are 40x40 and strip buttons 44x28; toolbar and title-bar buttons follow with
    // their own sizes.
    for (const auto& b : CPanelButtons::ControlPanel()) button(QString::fromUtf8(b.image), {40, 40});
    for (const auto& b : CPanelButtons::ControlStrip()) button(QString::fromUtf8(b.image), {44, 28});
    for (const char* stem : {"MulPics", "FPage", "PPage", "NPage", "LPage", "FullScreen", "CnntAll", "DisCnntAll",
                             "RecAll", "CapAll", "LoopPlay", "RePlay", "EMap", "DevScan", "Login", "Setting", "Exit"})
        button(QStringLiteral("TBAR-Btn%1-01.png").arg(QLatin1String(stem)), {28, 28});
    for (const char* stem : {"Minimize", "ExitTamsin", "Login-Ctrl"})
        button(QStringLiteral("%1-01.png").arg(QLatin1String(stem)), {36, 28});
    for (const char* stem : {"S-Clear", "S-Complex"}) button(QStringLiteral("%1-01.png").arg(QLatin1String(stem)), {22, 22});
    // Entries added directly, not through button(), get no pressed twin.
    images[QStringLiteral("FCancel01.png")] = {42, 20};
    images[QStringLiteral("FCancel02.png")] = {42, 20};
    images[QStringLiteral("Title-Header.png")] = {318, 36};
    images[QStringLiteral("Title-Mid.png")] = {8, 36};
    images[QStringLiteral("TitleBack.png")] = {18, 36};
    images[QStringLiteral("Titile-Spr.png")] = {2, 48};
    images[QStringLiteral("FrameBK.bmp")] = {320, 240};
    images[QStringLiteral("VClose.bmp")] = {17, 15};
    for (const char* name : {"Volume.bmp", "RecFlag1.bmp", "RecFlag2.bmp", "Intercom.bmp"})
        images[QString::fromLatin1(name)] = {30, 23};
    return images;
}

TEST(Skins, EveryImageIsRenderedAtItsSizeInItsFormat) {
    const std::map<QString, QSize> images = ExpectedImages();
    // Names shared between tables collapse in the map, so this count is of distinct files.
    EXPECT_EQ(images.size(), 134u);
    for (const auto& [name, size] : images) {
        const QString file = QString::fromStdString((CProgramFolder::Skins() / name.toStdString()).string());
        QImageReader reader(file);
        const QByteArray detected = reader.format();
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << file.toStdString() << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), size) << name.toStdString();
        const QByteArray format = name.endsWith(QLatin1String(".bmp")) ? "bmp" : "png";
        // The format is detected from the file, so a PNG stored under a .bmp name fails here.
        EXPECT_EQ(detected, format) << name.toStdString();
        // A glyph or plate is drawn: the image is not one flat colour.
        bool varied = false;
        // Stops at the first pixel that differs from the top-left one; only Title-Mid.png may be a
        // single colour.
        for (int y = 0; y < image.height() && !varied; ++y)
            for (int x = 0; x < image.width() && !varied; ++x) varied = image.pixel(x, y) != image.pixel(0, 0);
        EXPECT_TRUE(varied || name == QLatin1String("Title-Mid.png")) << name.toStdString() << " is blank";
    }
    // Pressed images differ from the normal ones.
    EXPECT_NE(QImage(QString::fromStdString((CProgramFolder::Skins() / "TurnUp-01.png").string())),
              QImage(QString::fromStdString((CProgramFolder::Skins() / "TurnUp-02.png").string())));
}

// The checks assume the 44-byte header with the "fmt " chunk and then the "data" chunk, and no
// other chunk in between.
TEST(Skins, ShutterSoundIsAShortPcmWave) {
    QFile file(QString::fromStdString((CProgramFolder::Skins() / "shutter.wav").string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    ASSERT_GE(wav.size(), 44);
    // Read little-endian integers at fixed byte offsets, as the RIFF layout stores them.
    auto u32 = [&wav](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    auto u16 = [&wav](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size counts everything after its own 8-byte header.
    EXPECT_EQ(u32(4), quint32(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 1);  // mono
    const quint32 rate = u32(24);
    // 16 bits per sample means each mono sample takes 2 bytes, which is why the duration below
    // divides by 2.
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    const quint32 bytes = u32(40);
    EXPECT_EQ(bytes, quint32(wav.size() - 44));
    // E.g. 8,820 data bytes at 44,100 Hz is 4,410 samples, or 0.1 s, which lies inside the allowed
    // range.
    const double seconds = double(bytes) / 2 / rate;
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 0.5);
}

TEST(ImageEx, ResolvesLoadsAndRecordsTheSkinFolder) {
    // A bare name resolves into the skins folder, and an absolute path is kept as given. A missing
    // file loads as a null image.
    const auto record = CProgramFolder::File(CImageEx::kSkinRecordFile);
    EXPECT_EQ(CImageEx::Resolve(QStringLiteral("VClose.bmp")), CProgramFolder::Skins() / "VClose.bmp");
    EXPECT_EQ(CImageEx::Resolve(QStringLiteral("/tmp/x.png")), std::filesystem::path("/tmp/x.png"));
    EXPECT_EQ(CImageEx::Load(QStringLiteral("VClose.bmp")).size(), QSize(17, 15));
    EXPECT_TRUE(CImageEx::Load(QStringLiteral("NoSuchImage-01.png")).isNull());
    const std::string folder = CProfileIni::GetString(record, "SKININO", "CurSkinPath", "");
    // The folder recorded in the skin record file ends with a slash.
    EXPECT_EQ(folder, CProgramFolder::Skins().string() + "/");

    // Only the final "-01" before the extension becomes "-02", so "A-01-01.png" keeps its first
    // "-01". A name without that suffix gives an empty string.
    for (const auto& [normal, pressed] :
         std::map<QString, QString>{{"TurnUp-01.png", "TurnUp-02.png"},
                                    {"CPan-BtnUp-01.bmp", "CPan-BtnUp-02.bmp"},
                                    {"A-01-01.png", "A-01-02.png"},
                                    {"Title-Mid.png", ""}})
        EXPECT_EQ(CImageEx::PressedName(normal), pressed) << normal.toStdString();
}

// SetImages resizes the button to its image, 44x28 for a strip image. The normal, pressed and
// disabled faces must be three different renderings.
TEST(ButtonST, TakesItsImageSizeAndDrawsPressedAndDisabledFaces) {
    CButtonST button;
    ASSERT_TRUE(button.SetImages(QStringLiteral("DevMute-01.png")));
    EXPECT_EQ(button.size(), QSize(44, 28));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    const QImage normal = button.grab().toImage();
    button.setDown(true);
    const QImage pressed = button.grab().toImage();
    button.setDown(false);
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_NE(normal, pressed);
    EXPECT_NE(normal, disabled);
    EXPECT_NE(pressed, disabled);

    CButtonST captioned;
    captioned.SetImages(QStringLiteral("CPan-BtnTalk-01.png"));
    captioned.SetCaption(QStringLiteral("语音对讲"));
    // The caption adds height below the 40-pixel panel image.
    EXPECT_GT(captioned.height(), 40) << "room for the caption under the image";
    CButtonST missing;
    // SetImages reports a missing image by returning false.
    EXPECT_FALSE(missing.SetImages(QStringLiteral("NoSuchImage-01.png")));
}

}  // namespace
}  // namespace vm
