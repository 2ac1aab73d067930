/*
 * Checks CRenderTarget, which converts a decoded picture into a pane image with 4-pixel
 * transparent insets and draws a caption, status icons, the close icon and an alarm border over
 * it. OffscreenPane attaches a picture sink and keeps the last image and its relayout flag, while
 * the last test attaches a registered window instead, so pictures go through CPictureMailbox with
 * one posted "picture ready" message. A snapshot requested with RequestSnapshot is written at the
 * picture's size with the next Render, in a format chosen by the file extension. Status icons come
 * from an optional StatusSource together with the recording and alarm marks set on the target.
 */
#include "client/media/CRenderTarget.h"

#include "client/media/CPictureMailbox.h"
#include "client/platform/CWindowRegistry.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImageReader>
#include <QObject>

#include <filesystem>
#include <memory>

namespace vm {
namespace {

constexpr std::uint8_t kY = 120, kU = 100, kV = 150;  // a muted orange, far from the overlay colours

// An off-screen pane of the given size that keeps the last composed picture.
struct OffscreenPane {
    CRenderTarget target;
    QImage last;
    int delivered = 0;
    bool relayout = false;

    // The sink is attached before the pane size is set, so the first Render already composes at
    // this size.
    explicit OffscreenPane(QSize size, const char* caption = "", CRenderTarget::StatusSource status = nullptr) {
        target.AttachSink(
            [this](const QImage& pane, bool relayoutRequested) {
                // A deep copy, so last does not share pixel data with the image the target passes
                // in.
                last = pane.copy();
                relayout = relayoutRequested;
                ++delivered;
            },
            caption, std::move(status));
        target.SetPaneSize(size);
    }

    // Render delivers through the sink before it returns, so last is already the new picture.
    QImage Render(const test::UniformPicture& picture) {
        target.Render(picture.planes);
        return last;
    }
};

const QColor kVideo = test::ExpectedColour(kY, kU, kV);

// The number of pixels in `area` that differ between two pane pictures.
int Differences(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST(CRenderTarget, ScalesTheVideoIntoThePaneInsideTransparentInsets) {
    // Smaller than the picture (sampled conversion) and larger (full conversion, then scaled).
    const QSize panes[] = {QSize(200, 150), QSize(700, 500)};
    const test::UniformPicture picture(352, 288, kY, kU, kV);
    for (const QSize size : panes) {
        SCOPED_TRACE(size.width());
        OffscreenPane pane(size);
        const QImage image = pane.Render(picture);
        ASSERT_EQ(image.size(), size);
        EXPECT_TRUE(pane.relayout);  // the first picture after attaching
        // The corners just inside the 4-pixel inset must be video; the last video pixel is at size
        // - 5.
        const QPoint videoCorners[] = {{4, 4}, {size.width() - 5, 4}, {4, size.height() - 5},
                                       {size.width() - 5, size.height() - 5}};
        for (const QPoint p : videoCorners) {
            EXPECT_TRUE(test::Near(image.pixelColor(p), kVideo, 2)) << p.x() << "," << p.y();
        }
        // Pixels in the inset, including (3, 50) just outside the video, must be fully
        // transparent.
        for (const QPoint p : {QPoint(0, 0), QPoint(3, 50), QPoint(size.width() - 1, size.height() - 1)}) {
            EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();
        }
        pane.Render(picture);
        // The relayout flag is raised only for the first picture after attaching.
        EXPECT_FALSE(pane.relayout);
    }
}

TEST(CRenderTarget, DrawsTheCaptionOnItsGreyBoxAtTheTopLeft) {
    const test::UniformPicture picture(352, 288, kY, kU, kV);
    // The pane is the picture plus the insets, so the video is drawn at its own size and both
    // images line up pixel for pixel.
    OffscreenPane plain(QSize(360, 296));
    OffscreenPane captioned(QSize(360, 296), "Door 门口");
    const QImage without = plain.Render(picture);
    const QImage with = captioned.Render(picture);

    // The box starts 8 right and 6 down from the video corner (4, 4).
    EXPECT_TRUE(test::Near(with.pixelColor(12, 10), QColor(100, 100, 100), 0));
    EXPECT_TRUE(test::Near(with.pixelColor(11, 10), kVideo, 2));
    int bright = 0;
    for (int y = 10; y < 34; ++y)
        for (int x = 12; x < 112; ++x) bright += qGray(with.pixel(x, y)) > 200;
    EXPECT_GT(bright, 20) << "caption text pixels";
    // An area well clear of the caption must match the uncaptioned image exactly.
    EXPECT_EQ(Differences(with, without, QRect(150, 60, 200, 220)), 0) << "only the caption area changes";
}

TEST(CRenderTarget, PlacesTheStatusIconsInOrderAlongTheBottom) {
    const test::UniformPicture picture(320, 240, kY, kU, kV);
    const QSize size(328, 248);
    PaneOverlayState state;
    // The target calls this for each picture, so changing state between renders changes the
    // overlay.
    auto status = [&state] { return state; };
    OffscreenPane pane(size, "", status);
    const QImage baseline = pane.Render(picture);
    // The icon places sit 30 pixels above the bottom edge, the second 32 pixels right of the
    // first; the close icon is at the top right.
    const QRect first(10, size.height() - 30, 30, 23), second(42, size.height() - 30, 30, 23);
    const QRect close(size.width() - 24, 7, 17, 15);

    state.listening = true;
    QImage image = pane.Render(picture);
    EXPECT_GT(Differences(image, baseline, first), 0) << "volume icon in the first place";
    EXPECT_EQ(Differences(image, baseline, second), 0);

    // The recording mark takes the first place and moves the volume icon to the second.
    pane.target.SetRecordingMark(true);
    image = pane.Render(picture);
    EXPECT_GT(Differences(image, baseline, first), 0) << "recording icon";
    EXPECT_GT(Differences(image, baseline, second), 0) << "volume icon moved to the second place";
    // The close icon appears only while the pointer is in the pane.
    EXPECT_EQ(Differences(image, baseline, close), 0);

    state.pointerInPane = true;
    image = pane.Render(picture);
    EXPECT_GT(Differences(image, baseline, close), 0) << "close icon";

    // Without an owning player no icons are drawn at all.
    OffscreenPane playback(size);
    playback.target.SetRecordingMark(true);
    EXPECT_EQ(Differences(playback.Render(picture), baseline, QRect(QPoint(0, 0), size)), 0);
}

TEST(CRenderTarget, AlarmBorderBlinksOnlyWithTheMarkAndTheFlashingSetting) {
    const test::UniformPicture picture(160, 120, kY, kU, kV);
    OffscreenPane pane(QSize(168, 128));
    // (1, 64) lies in the left inset, where the border is drawn and where it is transparent
    // otherwise.
    const QPoint onBorder(1, 64);
    const QColor red(200, 0, 0), amber(255, 200, 14);

    // SetAlarmFlashing is a setting shared by every target, so the test turns it off again at the
    // end.
    CRenderTarget::SetAlarmFlashing(true);
    EXPECT_EQ(qAlpha(pane.Render(picture).pixel(onBorder)), 0) << "no alarm mark";
    pane.target.SetAlarmMark(true);
    std::vector<QColor> colours;
    for (int i = 0; i < 4; ++i) colours.push_back(pane.Render(picture).pixelColor(onBorder));
    int reds = 0;
    for (const QColor& c : colours) {
        EXPECT_TRUE(c == red || c == amber) << c.name().toStdString();
        reds += c == red;
    }
    // Over four pictures the colour changes every second one, so exactly two of them are red,
    // wherever the cycle starts.
    EXPECT_EQ(reds, 2);
    EXPECT_NE(colours[0], colours[2]) << "the colour changes every second picture";
    EXPECT_NE(colours[1], colours[3]);

    CRenderTarget::SetAlarmFlashing(false);
    EXPECT_EQ(qAlpha(pane.Render(picture).pixel(onBorder)), 0) << "alarm flashing off";
}

TEST(CRenderTarget, WritesAPendingSnapshotWithTheNextPictureAtThePictureSize) {
    const std::filesystem::path folder = test::FreshDir("snapshots");
    const test::UniformPicture picture(176, 144, kY, kU, kV);
    // The snapshot is taken from the decoded picture, not the pane, so it is 176x144 even though
    // the pane is 100x80.
    OffscreenPane pane(QSize(100, 80));  // the pane is smaller: the snapshot is still full size

    struct Case {
        const char* name;
        const char* format;
    };
    // The first case has subfolders that do not exist yet, so the target must create them; an
    // upper-case extension is recognised, and a missing or unknown one gives JPEG.
    const Case cases[] = {{"Door(A1B2)/2017-03-05/shot.jpg", "jpeg"},
                          {"upper.JPG", "jpeg"},
                          {"picture.png", "png"},
                          {"picture.bmp", "bmp"},
                          {"no-extension", "jpeg"},
                          {"other.xyz", "jpeg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        pane.target.RequestSnapshot(path);
        EXPECT_TRUE(pane.target.SnapshotPending());
        EXPECT_FALSE(std::filesystem::exists(path)) << "written only with the next picture";
        pane.Render(picture);
        EXPECT_FALSE(pane.target.SnapshotPending());
        QImageReader reader(QString::fromStdString(path));
        reader.setDecideFormatFromContent(true);
        // The format is read from the file's content, not its name, so the extension was really
        // honoured.
        EXPECT_EQ(reader.format().toStdString(), c.format);
        const QImage saved = reader.read();
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.size(), QSize(176, 144));
        // The centre of the saved picture must have the video colour, allowing for JPEG loss.
        EXPECT_TRUE(test::Near(saved.pixelColor(88, 72), kVideo, 6));
    }
}

// A stand-in pane window that counts "picture ready" messages.
struct PaneWindow {
    std::unique_ptr<QObject> object = std::make_unique<QObject>();
    int readyMessages = 0;
    // object is declared before handle, so the QObject exists when the window is registered in the
    // member initialisers.
    WindowHandle handle = CWindowRegistry::Register(object.get(), [this](unsigned msg, WPARAM, LPARAM) {
        // Only the mailbox message is counted; other messages are ignored.
        if (msg == CPictureMailbox::MessageId()) ++readyMessages;
        return LRESULT{0};
    });
};

TEST(CRenderTarget, HandsTheLatestPictureToThePaneWindowWithOneMessage) {
    const test::UniformPicture small(64, 48, kY, kU, kV), other(64, 48, 200, 128, 128);
    PaneWindow window;
    CRenderTarget target;
    target.AttachWindow(window.handle, "cam", nullptr);
    target.SetPaneSize(QSize(72, 56));

    target.Render(small.planes);
    // The second picture replaces the one still waiting in the mailbox, and no second message is
    // posted while one is pending.
    target.Render(other.planes);  // replaces the waiting picture
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.readyMessages, 1);
    // Take hands over the waiting picture and empties the mailbox, so the next Take below gets a
    // null picture.
    CPictureMailbox::Delivery delivery = CPictureMailbox::Take(window.handle);
    ASSERT_FALSE(delivery.picture.isNull());
    EXPECT_TRUE(delivery.relayout);
    // (40, 40) is inside the 64x48 video area past the 4-pixel inset, and shows the second
    // picture's colour.
    EXPECT_TRUE(test::Near(delivery.picture.pixelColor(40, 40), test::ExpectedColour(200, 128, 128), 2));
    EXPECT_TRUE(CPictureMailbox::Take(window.handle).picture.isNull());

    // With the mailbox emptied, the next picture posts a new message, and its relayout flag is now
    // false.
    target.Render(small.planes);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.readyMessages, 2);
    delivery = CPictureMailbox::Take(window.handle);
    EXPECT_FALSE(delivery.relayout);
    EXPECT_TRUE(test::Near(delivery.picture.pixelColor(40, 40), kVideo, 2));

    // The window goes away: pictures are dropped quietly, snapshots are still written.
    const WindowHandle gone = window.handle;
    // Destroying the QObject makes the handle dead, so publishing to it fails and the picture is
    // dropped.
    window.object.reset();
    const std::string path = (test::FreshDir("gone") / "still.jpg").string();
    target.RequestSnapshot(path);
    target.Render(small.planes);
    EXPECT_TRUE(CPictureMailbox::Take(gone).picture.isNull());
    EXPECT_FALSE(CPictureMailbox::Publish(gone, QImage(4, 4, QImage::Format_RGB32), false));
    // The snapshot does not depend on the window, so it is still written.
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vm
