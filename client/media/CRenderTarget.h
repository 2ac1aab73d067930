#pragma once
// Turns each decoded picture into the pane's picture on the decoding thread: the video scaled into
// the pane (inset 4 pixels on every side), the caption, the status icons, the close icon and the
// blinking alarm border; then hands it to the pane window through CPictureMailbox, or to a sink
// for an off-screen pane. Also writes pending snapshots at the picture's own size.
//
// When the pane's video area is no larger than the picture in both directions, the converter
// writes the pane-sized video directly by sampling the planes; the full-size picture is converted
// only when the pane is larger or a snapshot is pending.
//
// Setters may be called from any thread; Render runs on the one decoding thread.
#include "client/media/CYuvConverter.h"
#include "client/media/PaneOverlayState.h"
#include "client/media/YuvPlanes.h"
#include "client/platform/WindowTypes.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vm {

class CRenderTarget {
public:
    using StatusSource = std::function<PaneOverlayState()>;
    using PictureSink = std::function<void(const QImage& pane, bool relayout)>;

    static constexpr int kCaptionBytes = 532;
    static constexpr int kInset = 4;  // the video area starts 4 pixels inside the pane

    CRenderTarget() = default;
    CRenderTarget(const CRenderTarget&) = delete;
    CRenderTarget& operator=(const CRenderTarget&) = delete;

    // A pane or playback window: pictures go to its mailbox slot. Sets the re-layout request.
    // `status` is the owning player (status icons); empty for the file player.
    void AttachWindow(WindowHandle window, std::string_view captionUtf8, StatusSource status);
    // An off-screen pane (tests, benchmarks): pictures go to `sink` on the decoding thread.
    void AttachSink(PictureSink sink, std::string_view captionUtf8, StatusSource status);

    // The pane's client size; until it is set, the picture's size plus the insets.
    void SetPaneSize(QSize size);
    void SetAlarmMark(bool on) { alarmMark_.store(on); }
    void SetRecordingMark(bool on) { recordingMark_.store(on); }
    // The next rendered picture is written to `path` (folders created; format by extension).
    void RequestSnapshot(std::string path);
    bool SnapshotPending() const;
    bool PictureValid() const { return pictureValid_.load(); }

    // Decoding thread: one decoded picture.
    void Render(const YuvPlanes& picture);

    // The application's alarm flashing setting (process-wide, off until the shell sets it).
    static void SetAlarmFlashing(bool on);
    static bool AlarmFlashing();

    // Writes `picture` to `path` with the format its extension names, compared without regard to
    // case: "bmp", "jpg"/"jpeg", "gif", "tiff", "png"; any other or none: JPEG. Creates the folders.
    static bool SaveSnapshot(const QImage& picture, const std::string& path);

private:
    struct Settings {
        WindowHandle window = 0;
        PictureSink sink;
        StatusSource status;
        std::string caption;
        QSize paneSize;
        bool relayout = false;
        std::string snapshotPath;
    };

    Settings TakeSettings();
    void ConvertFull(const YuvPlanes& picture);
    void Compose(const YuvPlanes& picture, const Settings& settings, bool fullConverted);
    void DrawOverlays(QImage& pane, const Settings& settings);

    mutable std::mutex mutex_;
    Settings settings_;
    std::atomic<bool> alarmMark_{false};
    std::atomic<bool> recordingMark_{false};
    std::atomic<bool> pictureValid_{false};

    // Decoding thread only.
    CYuvConverter converter_;
    QImage fullPicture_;  // the picture at its own size (RGB32)
    QImage pane_;         // the composed pane (ARGB32 premultiplied, transparent insets)
};

}  // namespace vm
