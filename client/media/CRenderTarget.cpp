/*
 * Render copies the settings that setters change under the mutex and decides whether a full-size
 * conversion is needed. It then composes the pane image from the video, transparent insets and
 * overlays, and hands it to the window's mailbox or to the sink. The alarm-flashing flag and the
 * border-colour counter are process-wide atomics shared by every target. The converter and both
 * images are touched only on the decoding thread. Overlay bitmaps are loaded once per process, and
 * drawn shapes stand in for any that are missing.
 */
#include "client/media/CRenderTarget.h"

#include "client/media/CPictureMailbox.h"
#include "client/platform/CCodePage.h"
#include "client/platform/CProgramFolder.h"
#include "client/platform/CTickCount.h"
#include "client/platform/CWindowRegistry.h"

#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

namespace vm {
namespace {

std::atomic<bool> g_alarmFlashing{false};
// Shared by all targets, so every flashing pane advances the same colour sequence.
std::atomic<int> g_borderCounter{0};

// Status icons: 30 x 23, in a row 30 pixels above the pane's bottom, the first 10 pixels from its
// left edge, each next one 32 pixels further. The close icon is 17 x 15.
constexpr QSize kIconSize(30, 23);
constexpr int kIconRowFromBottom = 30;
constexpr int kIconLeft = 10;
constexpr int kIconPitch = 32;
constexpr QSize kCloseIconSize(17, 15);

// Caption box: 8 pixels right and 6 down from the video area's corner.
constexpr QPoint kCaptionOffset(8, 6);
const QColor kCaptionText(245, 245, 245);
const QColor kCaptionBack(100, 100, 100);

// The window font's 12-pixel height and normal weight, each multiplied by 1.5.
constexpr int kCaptionPixelSize = 18;
constexpr int kCaptionWeight = 600;
const char* const kCaptionFace = "WenQuanYi Micro Hei";

const QColor kAlarmRed(200, 0, 0);
const QColor kAlarmAmber(255, 200, 14);
constexpr int kAlarmPenWidth = 4;
constexpr int kBorderCounterLimit = 2048;

enum class Icon { Close, Volume, RecordOn, RecordOff, Intercom };

// The overlay images, loaded once per process from the image folder; a file that cannot be
// loaded after five tries, 1 ms apart, leaves its image null and a plain shape is drawn instead.
class OverlayImages {
public:
    // Indexed by the Icon's value, so the constructor's file names must stay in the enum's order.
    static const QImage& Get(Icon icon) { return Instance().images_[static_cast<int>(icon)]; }

private:
    static const OverlayImages& Instance() {
        // Function-local static: the files are read on the first Get, on whichever thread draws
        // first, and kept for the life of the process.
        static const OverlayImages images;
        return images;
    }

    OverlayImages() {
        const char* const names[] = {"VClose.bmp", "Volume.bmp", "RecFlag1.bmp", "RecFlag2.bmp", "Intercom.bmp"};
        for (std::size_t i = 0; i < images_.size(); ++i) images_[i] = Load(CProgramFolder::Skins() / names[i]);
    }

    static QImage Load(const std::filesystem::path& file) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            QImage image(QString::fromStdString(file.string()));
            // Converted to the same premultiplied format as the pane it is drawn into.
            if (!image.isNull()) return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return {};
    }

    std::array<QImage, 5> images_;
};

void DrawPlainIcon(QPainter& p, Icon icon, const QRect& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are drawn inside the box shrunk by 3 pixels on the left and right and 2 pixels on the
    // top and bottom.
    const QRectF r = QRectF(box).adjusted(3, 2, -3, -2);
    switch (icon) {
    case Icon::RecordOn:
    case Icon::RecordOff: {
        p.setPen(Qt::NoPen);
        // Bright and dark red alternate with the blink, standing in for the two record bitmaps.
        p.setBrush(icon == Icon::RecordOn ? QColor(230, 30, 30) : QColor(120, 20, 20));
        const qreal d = std::min(r.width(), r.height());
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        break;
    }
    case Icon::Volume: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 240, 240));
        QPainterPath speaker;
        speaker.moveTo(r.left(), r.top() + r.height() * 0.35);
        speaker.lineTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.35);
        speaker.lineTo(r.left() + r.width() * 0.6, r.top());
        speaker.lineTo(r.left() + r.width() * 0.6, r.bottom());
        speaker.lineTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.65);
        speaker.lineTo(r.left(), r.top() + r.height() * 0.65);
        speaker.closeSubpath();
        p.drawPath(speaker);
        break;
    }
    case Icon::Intercom: {
        p.setPen(QPen(QColor(240, 240, 240), 2));
        p.setBrush(QColor(240, 240, 240));
        const QRectF head(r.center().x() - 3, r.top(), 6, r.height() * 0.6);
        p.drawRoundedRect(head, 3, 3);
        p.drawLine(QPointF(r.center().x(), head.bottom()), QPointF(r.center().x(), r.bottom()));
        break;
    }
    case Icon::Close:
        p.setPen(QPen(QColor(240, 240, 240), 2));
        p.drawLine(box.topLeft() + QPoint(3, 2), box.bottomRight() - QPoint(3, 2));
        p.drawLine(QPoint(box.right() - 3, box.top() + 2), QPoint(box.left() + 3, box.bottom() - 2));
        break;
    }
    p.restore();
}

void DrawIcon(QPainter& p, Icon icon, const QRect& box) {
    const QImage& image = OverlayImages::Get(icon);
    if (image.isNull())
        DrawPlainIcon(p, icon, box);
    else
        p.drawImage(box, image);
}

QColor NextAlarmBorderColour() {
    const int previous = g_borderCounter.load();
    // Counts up to kBorderCounterLimit and then restarts at 0.
    const int counter = previous >= kBorderCounterLimit ? 0 : previous + 1;
    g_borderCounter.store(counter);
    // Bit 1 picks the colour: counter 1 is amber, 2 and 3 are red, 4 and 5 are amber, so the
    // colour changes every second border.
    return (counter & 2) ? kAlarmRed : kAlarmAmber;
}

const char* FormatForPath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Drops the leading dot and lower-cases the rest, so "Shot.PNG" gives "png". Any other
    // extension, or none, falls through to "jpg".
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "bmp") return "bmp";
    if (ext == "gif") return "gif";
    if (ext == "tiff") return "tiff";
    if (ext == "png") return "png";
    return "jpg";
}

std::string CutCaption(std::string_view captionUtf8) {
    char field[CRenderTarget::kCaptionBytes];
    // Round trip through a fixed kCaptionBytes field, which bounds the stored caption to what that
    // field holds.
    CCodePage::CopyToField(field, sizeof field, captionUtf8, true);
    return CCodePage::FromField(field, sizeof field);
}

}  // namespace

void CRenderTarget::SetAlarmFlashing(bool on) { g_alarmFlashing.store(on); }
bool CRenderTarget::AlarmFlashing() { return g_alarmFlashing.load(); }

void CRenderTarget::AttachWindow(WindowHandle window, std::string_view captionUtf8, StatusSource status) {
    std::lock_guard lock(mutex_);
    settings_.window = window;
    settings_.sink = nullptr;
    // The caption is cut here, on the caller's thread, so Render only copies it.
    settings_.caption = CutCaption(captionUtf8);
    settings_.status = std::move(status);
    settings_.relayout = true;
}

void CRenderTarget::AttachSink(PictureSink sink, std::string_view captionUtf8, StatusSource status) {
    std::lock_guard lock(mutex_);
    // A sink and a window are exclusive: attaching a sink clears the window, and AttachWindow
    // clears the sink.
    settings_.window = 0;
    settings_.sink = std::move(sink);
    settings_.caption = CutCaption(captionUtf8);
    settings_.status = std::move(status);
    settings_.relayout = true;
}

void CRenderTarget::SetPaneSize(QSize size) {
    std::lock_guard lock(mutex_);
    settings_.paneSize = size;
}

void CRenderTarget::RequestSnapshot(std::string path) {
    std::lock_guard lock(mutex_);
    settings_.snapshotPath = std::move(path);
}

bool CRenderTarget::SnapshotPending() const {
    std::lock_guard lock(mutex_);
    return !settings_.snapshotPath.empty();
}

CRenderTarget::Settings CRenderTarget::TakeSettings() {
    std::lock_guard lock(mutex_);
    // Copy, then clear: the re-layout and snapshot requests are each consumed by exactly one
    // Render, while the other settings stay for later pictures.
    Settings copy = settings_;
    settings_.relayout = false;
    settings_.snapshotPath.clear();
    return copy;
}

void CRenderTarget::Render(const YuvPlanes& picture) {
    if (!picture.Valid()) return;
    // Set even when no window or sink ends up receiving the picture.
    pictureValid_.store(true);
    Settings settings = TakeSettings();
    if (!settings.paneSize.isValid() || settings.paneSize.isEmpty())
        settings.paneSize = QSize(picture.width + 2 * kInset, picture.height + 2 * kInset);
    const QSize video = settings.paneSize - QSize(2 * kInset, 2 * kInset);
    const bool snapshot = !settings.snapshotPath.empty();
    // A 352 x 288 video area for a 704 x 576 picture is sampled straight into the pane. An 800 x
    // 648 area is wider than the picture, so the full picture is converted and scaled up.
    const bool fullNeeded = snapshot || video.width() > picture.width || video.height() > picture.height;
    if (fullNeeded) ConvertFull(picture);
    // The snapshot is written before the window check, so a pending snapshot is still taken when
    // the pane is gone.
    if (snapshot) SaveSnapshot(fullPicture_, settings.snapshotPath);

    const bool windowAlive = settings.window != 0 && CWindowRegistry::IsWindow(settings.window);
    if (!windowAlive && !settings.sink) return;
    // A pane 8 pixels or smaller in either direction has no video area, so nothing is composed.
    if (video.width() <= 0 || video.height() <= 0) return;
    Compose(picture, settings, fullNeeded);
    // The sink wins when set; otherwise the picture goes to the window's mailbox slot.
    if (settings.sink)
        settings.sink(pane_, settings.relayout);
    else
        CPictureMailbox::Publish(settings.window, pane_, settings.relayout);
}

void CRenderTarget::ConvertFull(const YuvPlanes& picture) {
    if (fullPicture_.width() != picture.width || fullPicture_.height() != picture.height)
        fullPicture_ = QImage(picture.width, picture.height, QImage::Format_RGB32);
    converter_.Convert(picture, fullPicture_.bits(), fullPicture_.bytesPerLine(), CYuvConverter::Layout::BGR32);
}

void CRenderTarget::Compose(const YuvPlanes& picture, const Settings& settings, bool fullConverted) {
    // The previous pane picture may still be held by the window; never draw into a shared one.
    if (pane_.size() != settings.paneSize || !pane_.isDetached())
        pane_ = QImage(settings.paneSize, QImage::Format_ARGB32_Premultiplied);
    const QRect videoRect(kInset, kInset, settings.paneSize.width() - 2 * kInset,
                          settings.paneSize.height() - 2 * kInset);
    if (!fullConverted) {
        // Byte address of the video area's corner: kInset rows down and kInset pixels of 4 bytes
        // across.
        std::uint8_t* corner = pane_.bits() + kInset * pane_.bytesPerLine() + kInset * 4;
        converter_.ConvertScaled(picture, corner, pane_.bytesPerLine(), videoRect.width(), videoRect.height(),
                                 CYuvConverter::Layout::BGR32);
    }
    QPainter p(&pane_);
    // Source mode stores the transparent pixels instead of blending them, clearing whatever a
    // reused or freshly allocated image held in the insets.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const int w = settings.paneSize.width(), h = settings.paneSize.height();
    p.fillRect(QRect(0, 0, w, kInset), Qt::transparent);
    p.fillRect(QRect(0, h - kInset, w, kInset), Qt::transparent);
    p.fillRect(QRect(0, kInset, kInset, h - 2 * kInset), Qt::transparent);
    p.fillRect(QRect(w - kInset, kInset, kInset, h - 2 * kInset), Qt::transparent);
    if (fullConverted) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scaled into the video rectangle after the insets are cleared.
        p.drawImage(videoRect, fullPicture_);
    }
    p.end();
    // The overlays use their own painter, opened after this one has ended, in the default blending
    // mode.
    DrawOverlays(pane_, settings);
}

void CRenderTarget::DrawOverlays(QImage& pane, const Settings& settings) {
    QPainter p(&pane);
    const int w = pane.width(), h = pane.height();
    if (!settings.caption.empty()) {
        QFont font(kCaptionFace);
        font.setPixelSize(kCaptionPixelSize);
        font.setWeight(static_cast<QFont::Weight>(kCaptionWeight));
        p.setFont(font);
        const QString text = QString::fromUtf8(settings.caption.data(), static_cast<qsizetype>(settings.caption.size()));
        const QFontMetrics metrics(font);
        // The box starts at (12, 10) and is as wide and tall as the text in this font.
        const QRect box(QPoint(kInset, kInset) + kCaptionOffset, QSize(metrics.horizontalAdvance(text), metrics.height()));
        // Clipped to the video area so that a long caption cannot spill into the transparent
        // insets.
        p.setClipRect(QRect(kInset, kInset, w - 2 * kInset, h - 2 * kInset));
        p.fillRect(box, kCaptionBack);
        p.setPen(kCaptionText);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        p.setClipping(false);
    }
    if (settings.status) {
        const PaneOverlayState state = settings.status();
        const bool blinkOdd = (CTickCount::Now() / 500) % 2 == 1;  // flips every 500 ms
        int place = 0;
        // Only icons that are drawn take a place, so they close up: with recording off and
        // listening on, the volume icon sits at x 10. In a pane 296 pixels high, the row's top is
        // at y 266.
        auto nextBox = [&] { return QRect(QPoint(kIconLeft + kIconPitch * place++, h - kIconRowFromBottom), kIconSize); };
        if (recordingMark_.load()) DrawIcon(p, blinkOdd ? Icon::RecordOn : Icon::RecordOff, nextBox());
        if (state.listening) DrawIcon(p, Icon::Volume, nextBox());
        if (state.talking) DrawIcon(p, Icon::Intercom, nextBox());
        if (state.pointerInPane) {
            // The close-icon rectangle of the player's layout: (right - 24, top + 7, right - 6, top + 23).
            const QPoint corner = state.closeIcon.isEmpty() ? QPoint(w - 24, 7) : state.closeIcon.topLeft();
            DrawIcon(p, Icon::Close, QRect(corner, kCloseIconSize));
        }
    }
    // Needs both this pane's alarm mark and the process-wide flashing setting.
    if (alarmMark_.load() && AlarmFlashing()) {
        // The pane's rectangle shrunk by one pixel, hollow, with a 4-pixel pen; the colour changes
        // every second border drawn.
        p.setPen(QPen(NextAlarmBorderColour(), kAlarmPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // The 4-pixel pen is centred on a rectangle 1 pixel inside the pane, so the border reaches
        // 3 pixels in, and its outer part falls off the image.
        p.drawRect(QRectF(1, 1, w - 2, h - 2));
    }
}

bool CRenderTarget::SaveSnapshot(const QImage& picture, const std::string& path) {
    if (picture.isNull() || path.empty()) return false;
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // Errors are ignored here; a folder that could not be created shows up as a failed write
    // below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    QImageWriter writer(QString::fromStdString(path), FormatForPath(path));
    return writer.write(picture);
}

}  // namespace vm
