// The wall end to end against four simulated cameras: connect-all opens them in four panes, live
// pictures arrive in each pane, and a snapshot and a recording started through a pane's commands
// land in the recording folder; record-all pressed twice starts and then stops recording.
#include "client/account/CAppSettings.h"
#include "client/account/CKestrelWorker.h"
#include "client/media/CKestrelPlayer.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CPrompt.h"
#include "client/shell/CTamsinExpertDlg.h"
#include "tests/support/CamsimProcess.h"
#include "tests/support/EventWait.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace vm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::WaitWithEvents;

std::vector<fs::path> FilesWithExtension(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && it->path().extension() == extension) found.push_back(it->path());
    return found;
}

std::uintmax_t TotalSize(const std::vector<fs::path>& files) {
    std::uintmax_t total = 0;
    for (const fs::path& file : files) total += fs::file_size(file);
    return total;
}

TEST(WallCamsimTest, ConnectAllShowsFourLivePanesAndPaneCommandsWriteFiles) {
    test::CamsimProcess camsim;
    ASSERT_TRUE(camsim.Start({"--count", "4", "--port", "0", "--no-discovery", "--name", "客厅", "--name", "Garage",
                              "--name", "前门", "--name", "Office"}))
        << camsim.Error();

    const fs::path recordings = test::FreshDir("recordings");
    SettingsRecord& settings = CAppSettings::Instance().Record();
    CAppSettings::ApplyDefaults(settings);
    settings.localMainStream = 0;  // the light sub-stream
    CCodePage::CopyToField(settings.recordFolder, sizeof settings.recordFolder, CCodePage::Utf8ToAnsi(recordings.string()),
                           false);
    const auto previous = CPrompt::SetAnswerer([](CPrompt::Kind, const QString&) { return true; });

    CTamsinExpertDlg::Options options;
    options.startDiskGuard = false;
    options.maximise = false;
    CTamsinExpertDlg window(options);
    window.resize(1280, 800);
    window.show();
    CKestrelWorker& worker = *CTamsinExpertDlg::Worker();
    for (const auto& camera : camsim.Cameras()) {
        worker.PutLocalDevice(camera.serial, "", camera.name, camera.password, 0);
        DeviceInfo* record = worker.FindEntry(kLocalList, camera.serial);
        ASSERT_NE(record, nullptr);
        CCodePage::CopyToField(record->address, sizeof record->address, camera.Address(), false);
    }

    window.ConnectAll();
    EXPECT_EQ(window.Wall().GridSize(), 3);  // the fifth pane is free: the grid grew to 3 x 3
    const bool live = WaitWithEvents(
        [&window] {
            for (int i = 0; i < 4; ++i)
                if (!window.Pane(i)->IsConnected() || !window.Pane(i)->HasPicture()) return false;
            return true;
        },
        30s);
    ASSERT_TRUE(live) << "not every pane shows live video";
    EXPECT_FALSE(window.Pane(4)->IsOccupied());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(window.Pane(i)->Device()->inView, 1) << i;
        EXPECT_EQ(std::string(window.Pane(i)->Device()->deviceId), camsim.At(i).serial);
    }
    // The pane's picture is its own size: the renderer follows the pane.
    const QImage shot = window.Pane(0)->grab().toImage();
    EXPECT_EQ(shot.size(), window.Pane(0)->size());

    // Snapshot through the pane's menu command.
    window.Pane(0)->OnCommand(CDlgVedioShow::kCmdSnapshot, 0);
    EXPECT_TRUE(WaitWithEvents([&] { return !FilesWithExtension(recordings, ".jpg").empty(); }, 10s));
    const auto snapshots = FilesWithExtension(recordings, ".jpg");
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_GT(fs::file_size(snapshots[0]), 1000u);
    EXPECT_TRUE(QImage(QString::fromStdString(snapshots[0].string())).width() > 0);

    // Recording through the pane's menu command: start, let frames arrive, stop.
    window.Pane(1)->OnCommand(CDlgVedioShow::kCmdToggleRecording, 0);
    EXPECT_TRUE(window.Pane(1)->Session()->IsRecording());
    // A file begins with a key frame (every 2 s from the camera).
    EXPECT_TRUE(WaitWithEvents([&] { return TotalSize(FilesWithExtension(recordings, ".264")) > 1000; }, 15s));
    window.Pane(1)->OnCommand(CDlgVedioShow::kCmdToggleRecording, 0);
    EXPECT_FALSE(window.Pane(1)->Session()->IsRecording());
    const auto recorded = FilesWithExtension(recordings, ".264");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_GT(fs::file_size(recorded[0]), 1000u);

    // Record-all twice: first every live pane records, then the same panes stop.
    window.RecordAll();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(window.Pane(i)->Session()->IsRecording()) << i;
    auto filesWithData = [&] {
        std::size_t count = 0;
        for (const fs::path& file : FilesWithExtension(recordings, ".264")) count += fs::file_size(file) > 0 ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(WaitWithEvents([&] { return filesWithData() >= 5; }, 15s));
    window.RecordAll();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(window.Pane(i)->Session()->IsRecording()) << i;
    EXPECT_GT(TotalSize(FilesWithExtension(recordings, ".264")), TotalSize(recorded));

    // Capture-all: one snapshot per pane.
    window.CaptureAll();
    EXPECT_TRUE(WaitWithEvents([&] { return FilesWithExtension(recordings, ".jpg").size() >= 5; }, 10s));

    // Closing a pane frees its device for another view.
    DeviceInfo* first = window.Pane(0)->Device();
    window.Pane(0)->OnCommand(CDlgVedioShow::kCmdDisconnect, 0);
    EXPECT_EQ(first->inView, 0);
    EXPECT_EQ(window.Wall().OccupiedCount(), 3);
    window.DisconnectAll(true);
    EXPECT_EQ(window.Wall().OccupiedCount(), 0);
    CPrompt::SetAnswerer(previous);
}

}  // namespace
}  // namespace vm
