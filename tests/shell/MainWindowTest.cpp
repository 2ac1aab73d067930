// The main window's wall on the offscreen platform: the pane pool, grid growth when a pane is
// picked, paging, the layout menu, closing back to page 0, full screen both ways, loop-play
// questions, and connect-all's cap of 65 devices.
#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDlgDevAllCtrl.h"
#include "client/shell/CDlgVedioShow.h"
#include "client/shell/CPrompt.h"
#include "client/shell/CSkinButton.h"
#include "client/shell/CTamsinExpertDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

namespace vm {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Questions get answer_ and other prompt kinds get true. All texts are recorded, and the
        // previous answerer is kept so TearDown can put it back.
        previousAnswerer_ = CPrompt::SetAnswerer([this](CPrompt::Kind kind, const QString& text) {
            questions_.push_back(text);
            return kind == CPrompt::kQuestion ? answer_ : true;
        });
        CTamsinExpertDlg::Options options;
        options.startDiskGuard = false;
        options.maximise = false;
        // Zero pauses let connect-all open its devices without waiting between them.
        options.connectFirstPauseMs = 0;
        options.connectNextPauseMs = 0;
        window_ = std::make_unique<CTamsinExpertDlg>(options);
        window_->resize(1600, 1000);
        // The window is shown because the tests check pane visibility. Every test starts on a 2 x
        // 2 grid at page 0.
        window_->show();
        window_->ArrangeWall(true, 2);
        window_->Wall().SetCurrentPage(0);
    }

    void TearDown() override {
        // The window is destroyed before the old answerer returns, so a prompt raised during
        // destruction still reaches this fixture.
        window_.reset();
        CPrompt::SetAnswerer(previousAnswerer_);
    }

    CTamsinExpertDlg& W() { return *window_; }
    CWallLayout& Wall() { return window_->Wall(); }

    // Marks panes 0..count-1 occupied and then calls CountPanes, which the paging tests rely on
    // for the occupied count.
    void Occupy(int count) {
        for (int i = 0; i < count; ++i) W().Pane(i)->SetOccupied(true);
        W().CountPanes();
    }

    std::vector<int> VisiblePanes() {
        std::vector<int> shown;
        for (int i = 0; i < CTamsinExpertDlg::kPaneCount; ++i)
            if (W().Pane(i)->isVisible()) shown.push_back(i);
        return shown;
    }

    std::unique_ptr<CTamsinExpertDlg> window_;
    CPrompt::Answerer previousAnswerer_;
    bool answer_ = true;
    std::vector<QString> questions_;
};

TEST_F(MainWindowTest, PoolOf256PanesAndOnePageOfTheGridVisible) {
    EXPECT_EQ(CTamsinExpertDlg::Instance(), window_.get());
    EXPECT_NE(CTamsinExpertDlg::Worker(), nullptr);
    for (int i = 0; i < CTamsinExpertDlg::kPaneCount; ++i) ASSERT_NE(W().Pane(i), nullptr);
    // Pane indices run from 0 to 255, and 256 is out of range and gives nullptr.
    EXPECT_EQ(W().Pane(256), nullptr);
    EXPECT_EQ(VisiblePanes(), (std::vector<int>{0, 1, 2, 3}));
    const auto area = CWallLayout::VideoArea(W().size(), false);
    // On 2 x 2, pane 3 sits in cell row 1, column 1 of the video area that leaves room for the
    // toolbar (false).
    EXPECT_EQ(W().Pane(3)->geometry(), CWallLayout::CellRect(area, 2, 1, 1));
    EXPECT_EQ(W().minimumSize(), QSize(1024, 640));

    Occupy(5);
    // Five occupied panes make two pages of 4. Turning to page 1 shows panes 4..7 and moves the
    // selection to pane 4, clearing it from pane 0.
    W().TurnPage(CWallLayout::kNextPage);
    EXPECT_EQ(Wall().CurrentPage(), 1);
    EXPECT_EQ(VisiblePanes(), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(W().SelectedPane(), W().Pane(4));
    EXPECT_TRUE(W().Pane(4)->IsSelected());
    EXPECT_FALSE(W().Pane(0)->IsSelected());
}

TEST_F(MainWindowTest, PickFreePaneGrowsTheGridAndSelectsThePane) {
    struct Case {
        int occupied, gridBefore, gridAfter;
    };
    // The first free pane is picked and the grid becomes the smallest n with n x n at least
    // occupied + 1. It can grow or shrink: 1 on 1 x 1 grows to 2, and 16 on 6 x 6 shrinks to 5
    // because 17 fits 25 cells. 30 on 8 x 8 becomes 6, since 31 fits 36.
    const Case cases[] = {{0, 1, 1}, {1, 1, 2}, {4, 2, 3}, {9, 3, 4}, {16, 6, 5}, {25, 5, 6}, {30, 8, 6}};
    for (const Case& c : cases) {
        for (int i = 0; i < CTamsinExpertDlg::kPaneCount; ++i) W().Pane(i)->SetOccupied(i < c.occupied);
        W().SelectPane(W().Pane(0), true);
        W().ArrangeWall(true, c.gridBefore);
        CDlgVedioShow* picked = W().PickFreePane();
        ASSERT_EQ(picked, W().Pane(c.occupied));
        EXPECT_EQ(Wall().GridSize(), c.gridAfter) << c.occupied << " occupied on " << c.gridBefore;
        EXPECT_EQ(W().SelectedPane(), picked);
    }
    // With loop play running the grid stays.
    for (int i = 0; i < CTamsinExpertDlg::kPaneCount; ++i) W().Pane(i)->SetOccupied(i < 9);
    W().ArrangeWall(true, 2);
    W().SetLoopPlayActive(true);
    // With loop play on, pane 9 is picked but the 2 x 2 grid is kept.
    EXPECT_EQ(W().PickFreePane(), W().Pane(9));
    EXPECT_EQ(Wall().GridSize(), 2);
    W().SetLoopPlayActive(false);
    // Everything occupied: no pane, nothing changes.
    Occupy(CTamsinExpertDlg::kPaneCount);
    CDlgVedioShow* selected = W().SelectedPane();
    // With all 256 panes occupied, nothing is picked and the selection does not move.
    EXPECT_EQ(W().PickFreePane(), nullptr);
    EXPECT_EQ(W().SelectedPane(), selected);
}

TEST_F(MainWindowTest, PagingWithoutPanesStaysOnPageZero) {
    W().CountPanes();
    // With nothing occupied there are zero pages. Every turn keeps page 0 and the first four
    // panes.
    EXPECT_EQ(Wall().PageCount(), 0);
    for (int kind : {CWallLayout::kNextPage, CWallLayout::kPreviousPage, CWallLayout::kLastPage}) {
        W().TurnPage(kind);
        EXPECT_EQ(Wall().CurrentPage(), 0) << "kind " << kind;
        EXPECT_EQ(VisiblePanes(), (std::vector<int>{0, 1, 2, 3}));
    }
    // The page buttons are enabled only with more than one page.
    EXPECT_FALSE(W().Toolbar()->Button(CDlgDevAllCtrl::kNextPage)->isEnabled());
    Occupy(5);
    W().ArrangeWall(true, 2);
    // Five panes on 2 x 2 make two pages, so next-page is enabled. The tooltip's numbers come from
    // page 1 of 2, the 5 occupied panes and the 4 cells per page.
    EXPECT_TRUE(W().Toolbar()->Button(CDlgDevAllCtrl::kNextPage)->isEnabled());
    EXPECT_EQ(W().Toolbar()->Button(CDlgDevAllCtrl::kNextPage)->toolTip(),
              QStringLiteral("下一屏:  1/2 屏, 已连接 5 路画面, 4 画面/屏"));
}

TEST_F(MainWindowTest, PagingWrapsAndLoopPlayFreezesIt) {
    // Ten panes at 4 per page make pages 0, 1 and 2. The last page shows cells 8..11 even though
    // only 8 and 9 are occupied.
    Occupy(10);  // three pages of 2 x 2
    W().TurnPage(CWallLayout::kLastPage);
    EXPECT_EQ(Wall().CurrentPage(), 2);
    EXPECT_EQ(VisiblePanes(), (std::vector<int>{8, 9, 10, 11}));
    // Next from the last page wraps to 0, and previous from 0 wraps back to 2.
    W().TurnPage(CWallLayout::kNextPage);
    EXPECT_EQ(Wall().CurrentPage(), 0);
    W().TurnPage(CWallLayout::kPreviousPage);
    EXPECT_EQ(Wall().CurrentPage(), 2);
    W().SetLoopPlayActive(true);
    // While loop play is active, page turns are ignored.
    W().TurnPage(CWallLayout::kFirstPage);
    EXPECT_EQ(Wall().CurrentPage(), 2);
}

TEST_F(MainWindowTest, LayoutMenuWithTheCurrentSizeChangesNothing) {
    Occupy(12);
    W().TurnPage(CWallLayout::kLastPage);
    ASSERT_EQ(Wall().CurrentPage(), 2);
    W().SelectPane(W().Pane(0), true);  // a re-arrangement would now go to page 0
    // The command id for grid n is kCmdLayoutFirst - 1 + n, so this picks 2, the current size, and
    // the page stays 2. Picking 3 re-arranges and moves to page 0, where the selected pane 0 is.
    W().OnCommand(CTamsinExpertDlg::kCmdLayoutFirst - 1 + 2, 0);
    EXPECT_EQ(Wall().CurrentPage(), 2);
    EXPECT_EQ(VisiblePanes(), (std::vector<int>{8, 9, 10, 11}));
    W().OnCommand(CTamsinExpertDlg::kCmdLayoutFirst - 1 + 3, 0);
    EXPECT_EQ(Wall().GridSize(), 3);
    EXPECT_EQ(Wall().CurrentPage(), 0);
    EXPECT_EQ(VisiblePanes().size(), 9u);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(MainWindowTest, LayoutMenuDuringLoopPlayAsksFirst) {
    int stops = 0;
    W().SetLoopPlayStopper([&stops] { ++stops; });
    W().SetLoopPlayActive(true);
    answer_ = false;
    // A No answer keeps both the grid and loop play, and the stopper is not called. Yes calls it
    // once, clears the flag and applies 4 x 4.
    W().ChooseGridFromMenu(4);
    EXPECT_EQ(Wall().GridSize(), 2);
    EXPECT_TRUE(W().IsLoopPlayActive());
    EXPECT_EQ(stops, 0);
    answer_ = true;
    W().ChooseGridFromMenu(4);
    EXPECT_EQ(Wall().GridSize(), 4);
    EXPECT_FALSE(W().IsLoopPlayActive());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(questions_, (std::vector<QString>(2, QStringLiteral("确定要停止轮播吗？"))));
}

TEST_F(MainWindowTest, ClosingAPaneReturnsToPageZeroWithPaneZeroSelected) {
    Occupy(10);
    W().TurnPage(CWallLayout::kLastPage);
    ASSERT_EQ(Wall().CurrentPage(), 2);
    // Disconnecting from page 2 leaves 9 occupied and returns to page 0 with pane 0 selected.
    W().Pane(9)->OnCommand(CDlgVedioShow::kCmdDisconnect, 0);
    EXPECT_FALSE(W().Pane(9)->IsOccupied());
    EXPECT_EQ(Wall().CurrentPage(), 0);
    EXPECT_EQ(Wall().OccupiedCount(), 9);
    EXPECT_EQ(W().SelectedPane(), W().Pane(0));
    EXPECT_EQ(VisiblePanes(), (std::vector<int>{0, 1, 2, 3}));

    // While loop play runs, the close only asks; No leaves the pane alone, Yes stops loop play.
    W().SetLoopPlayActive(true);
    answer_ = false;
    W().ClosePaneFromUser(W().Pane(3));
    EXPECT_TRUE(W().Pane(3)->IsOccupied());
    EXPECT_TRUE(W().IsLoopPlayActive());
    answer_ = true;
    // The Yes answer only stops loop play. The pane is not closed, so a second close is needed to
    // close it.
    W().ClosePaneFromUser(W().Pane(3));
    EXPECT_TRUE(W().Pane(3)->IsOccupied());
    EXPECT_FALSE(W().IsLoopPlayActive());
}

TEST_F(MainWindowTest, FullScreenFromAPaneAndBackRestoresTheGrid) {
    W().ArrangeWall(true, 3);
    W().SelectPane(W().Pane(4), true);
    // Double-clicking a pane shows it alone in a 1 x 1 grid over the whole window and hides the
    // toolbar.
    QTest::mouseDClick(W().Pane(4), Qt::LeftButton);
    EXPECT_TRUE(W().IsFullScreen());
    EXPECT_EQ(Wall().GridSize(), 1);
    EXPECT_EQ(VisiblePanes(), (std::vector<int>{4}));
    EXPECT_EQ(W().Pane(4)->geometry(), QRect(0, 0, 1599, 999));
    EXPECT_FALSE(W().Toolbar()->isVisible());
    EXPECT_EQ(W().FullScreenPane(), W().Pane(4));

    // Escape in the pane posts the close command, which leaves full screen; it never closes.
    QTest::keyClick(W().Pane(4), Qt::Key_Escape);
    // The key only posts a command, so the event queue is processed before checking. The 3 x 3
    // grid and the toolbar come back.
    QApplication::processEvents();
    EXPECT_FALSE(W().IsFullScreen());
    EXPECT_EQ(Wall().GridSize(), 3);
    EXPECT_TRUE(W().Toolbar()->isVisible());
    EXPECT_EQ(VisiblePanes().size(), 9u);
    EXPECT_TRUE(questions_.empty());

    // Space and Enter do the same; a double-click too.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        W().ToggleFullScreen();
        ASSERT_TRUE(W().IsFullScreen());
        QTest::keyClick(W().Pane(4), key);
        QApplication::processEvents();
        EXPECT_FALSE(W().IsFullScreen()) << key;
        EXPECT_EQ(Wall().GridSize(), 3);
    }
}

TEST_F(MainWindowTest, ToolbarFullScreenKeepsTheGrid) {
    W().ArrangeWall(true, 3);
    // Full screen from the toolbar keeps the 3 x 3 grid. Pane 8 fills the last cell of the video
    // area computed for full screen (true).
    W().Toolbar()->Button(CDlgDevAllCtrl::kFullScreen)->click();
    EXPECT_TRUE(W().IsFullScreen());
    EXPECT_EQ(Wall().GridSize(), 3);
    EXPECT_EQ(VisiblePanes().size(), 9u);
    const auto area = CWallLayout::VideoArea(W().size(), true);
    EXPECT_EQ(W().Pane(8)->geometry(), CWallLayout::CellRect(area, 3, 2, 2));
    W().OnCommand(CTamsinExpertDlg::kCmdEscape, 0);
    EXPECT_FALSE(W().IsFullScreen());
    EXPECT_EQ(Wall().GridSize(), 3);
    EXPECT_TRUE(W().Toolbar()->isVisible());
}

TEST_F(MainWindowTest, ExitAsksAndClosesEveryPane) {
    Occupy(3);
    answer_ = false;
    // The exit question is asked, and No leaves the window visible. Yes hides it and closes every
    // pane.
    W().OnCommand(CTamsinExpertDlg::kCmdCancel, 0);
    EXPECT_TRUE(W().isVisible());
    EXPECT_EQ(questions_, std::vector<QString>{QStringLiteral("确定要退出 Vistamon 吗？")});
    answer_ = true;
    W().OnCommand(CTamsinExpertDlg::kCmdCancel, 0);
    EXPECT_FALSE(W().isVisible());
    EXPECT_EQ(Wall().OccupiedCount(), 0);
    // An accepted update quits without the question.
    questions_.clear();
    // The window is shown again because the accepted exit hid it. With an update accepted, exit
    // goes ahead without asking.
    W().show();
    W().SetUpdateAccepted(true);
    W().OnCommand(CTamsinExpertDlg::kCmdCancel, 0);
    EXPECT_TRUE(questions_.empty());
}

TEST_F(MainWindowTest, ButtonsOfMissingWindowsAreDisabledUntilTheirActionArrives) {
    for (int id : {CDlgDevAllCtrl::kReplay, CDlgDevAllCtrl::kDevScan, CDlgDevAllCtrl::kLogin,
                   CDlgDevAllCtrl::kSettings, CDlgDevAllCtrl::kLoopPlay}) {
        EXPECT_FALSE(W().Toolbar()->Button(id)->isEnabled()) << id;
        EXPECT_FALSE(W().Toolbar()->Button(id)->toolTip().isEmpty()) << id;
    }
    bool settingsOk = false;
    int runs = 0;
    // Setting the settings runner enables the settings button, and a click calls the runner once.
    W().SetSettingsRunner([&](QWidget*) {
        ++runs;
        return settingsOk;
    });
    CSkinButton* settings = W().Toolbar()->Button(CDlgDevAllCtrl::kSettings);
    ASSERT_TRUE(settings->isEnabled());
    settings->click();
    EXPECT_EQ(runs, 1);
    // Positions: 28 x 28 at y 15, x 20 + 52 per button with 20 more after the 1st, 5th, 12th.
    EXPECT_EQ(W().Toolbar()->Button(CDlgDevAllCtrl::kLayout)->geometry(), QRect(20, 15, 28, 28));
    EXPECT_EQ(W().Toolbar()->Button(CDlgDevAllCtrl::kFirstPage)->geometry(), QRect(92, 15, 28, 28));
    EXPECT_EQ(W().Toolbar()->Button(CDlgDevAllCtrl::kFullScreen)->geometry(), QRect(320, 15, 28, 28));
    EXPECT_EQ(W().Toolbar()->Button(CDlgDevAllCtrl::kEMap)->geometry(), QRect(704, 15, 28, 28));
    EXPECT_EQ(W().Toolbar()->Button(CDlgDevAllCtrl::kExit)->geometry(), QRect(912, 15, 28, 28));
    EXPECT_EQ(W().Toolbar()->Button(CDlgDevAllCtrl::kCaptureAll)->ImageName(), QStringLiteral("TBAR-BtnCapAll-01.png"));
    // The pressed image name replaces the -01 suffix with -02.
    EXPECT_EQ(CSkinButton::PressedName(QStringLiteral("TBAR-BtnCapAll-01.png")), QStringLiteral("TBAR-BtnCapAll-02.png"));
}

// Connect-all with 70 candidates opens the first 65 (account devices online first, then local
// ones; offline, group and in-view entries skipped) and grows the grid to 6 x 6.
TEST_F(MainWindowTest, ConnectAllOpensAtMost65AndGrowsTheGridTo6) {
    CKestrelWorker& worker = *CTamsinExpertDlg::Worker();
    auto add = [](DeviceList& list, const std::string& id, int status, bool group, bool local) {
        auto record = std::make_unique<DeviceInfo>();
        std::memset(record.get(), 0, sizeof(DeviceInfo));
        CCodePage::CopyToField(record->deviceId, sizeof record->deviceId, id, false);
        CCodePage::CopyToField(record->address, sizeof record->address, "ssp://127.0.0.1:1", false);
        record->status = status;
        record->isGroup = group ? 1 : 0;
        record->isLocal = local ? 1 : 0;
        list.push_back(std::move(record));
        return list.back().get();
    };
    // The offline record, the group record and the record already in view are not opened. The 30
    // local records are opened although their status is 0.
    add(worker.accountList(), "offline", 0, false, false);
    add(worker.accountList(), "group", kStatusOnline, true, false);
    add(worker.accountList(), "viewed", kStatusOnline, false, false)->inView = 1;
    for (int i = 0; i < 40; ++i) add(worker.accountList(), "A" + std::to_string(i), kStatusOnline, false, false);
    for (int i = 0; i < 30; ++i) add(worker.localList(), "L" + std::to_string(i), 0, false, true);

    W().ConnectAll();
    W().CountPanes();
    // 40 account devices and then 25 local ones reach the cap of 65, so L25 stays out of view. The
    // grid stops at 6 x 6 although 65 exceeds its 36 cells.
    EXPECT_EQ(Wall().OccupiedCount(), CTamsinExpertDlg::kConnectAllLimit);
    EXPECT_EQ(Wall().GridSize(), 6);
    // Afterwards pane 65, the first free pane, is selected and holds no device.
    EXPECT_EQ(W().SelectedPane(), W().Pane(65));
    auto idOf = [this](int pane) { return std::string(W().Pane(pane)->Device()->deviceId); };
    EXPECT_EQ(idOf(0), "A0");
    EXPECT_EQ(idOf(39), "A39");
    EXPECT_EQ(idOf(40), "L0");
    EXPECT_EQ(idOf(64), "L24");
    EXPECT_EQ(worker.localList()[25]->inView, 0);
    EXPECT_EQ(W().Pane(65)->Device(), nullptr);

    // Disconnecting everything empties the panes and clears inView on the local records that were
    // opened.
    W().DisconnectAll(true);
    EXPECT_EQ(Wall().OccupiedCount(), 0);
    EXPECT_EQ(worker.localList()[0]->inView, 0);
}

}  // namespace
}  // namespace vm
