// The wall's arithmetic: grid growth for a newly opened device, page counts, page turns with wrap,
// cell geometry, area select and the status text.
#include "client/shell/CAreaSelect.h"
#include "client/shell/CWallLayout.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

// Each case gives the first free pane's index and the current grid side. A side of 5 or less that
// already holds the index stays ({8, 4} gives 4). A smaller side grows to the smallest square that
// holds it ({4, 2} gives 3, since 3 x 3 holds indices 0 to 8). A side of 6 or more drops to that
// smallest square ({16, 6} gives 5). Six is the ceiling ({200, 6} gives 6).
TEST(WallLayoutTest, GridGrowsForTheFirstFreePane) {
    struct Case {
        int firstFree, n, expected;
    };
    const Case cases[] = {
        {0, 1, 1},   {0, 4, 4},   {1, 1, 2},   {3, 1, 2},   {3, 3, 3},   {4, 2, 3},   {8, 2, 3},
        {8, 4, 4},   {9, 3, 4},   {15, 3, 4},  {15, 5, 5},  {16, 4, 5},  {16, 6, 5},  {24, 16, 5},
        {25, 5, 6},  {25, 8, 6},  {200, 6, 6}, {255, 16, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWallLayout::GridForFirstFree(c.firstFree, c.n), c.expected) << "first free " << c.firstFree << " on " << c.n;
}

TEST(WallLayoutTest, PageCountRoundsUpAndIsZeroWhenEmpty) {
    CWallLayout wall;
    ASSERT_TRUE(wall.SetGridSize(2));
    // On a 2 x 2 grid a page holds four panes, so the page count is the occupied count divided by
    // 4, rounded up: 5 gives 2, 256 gives 64, and 0 gives no page.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {256, 64}};
    for (const auto& [occupied, pages] : cases) {
        wall.Count(occupied);
        EXPECT_EQ(wall.PageCount(), pages) << occupied << " occupied";
        EXPECT_EQ(wall.OccupiedCount(), occupied);
    }
    // Sides 0 and 17 are refused, and a refused size leaves the grid as it was.
    EXPECT_FALSE(wall.SetGridSize(0));
    EXPECT_FALSE(wall.SetGridSize(17));
    EXPECT_EQ(wall.GridSize(), 2);
}

TEST(WallLayoutTest, PageTurnsWrap) {
    CWallLayout wall;
    wall.Count(10);  // 2 x 2: pages 0..2
    struct Case {
        int current, kind, expected;
    };
    // Previous from the first page wraps to the last, and next from the last wraps to the first.
    // First and last ignore the current page.
    const Case cases[] = {
        {0, CWallLayout::kFirstPage, 0},    {2, CWallLayout::kFirstPage, 0},
        {1, CWallLayout::kPreviousPage, 0}, {0, CWallLayout::kPreviousPage, 2},
        {0, CWallLayout::kNextPage, 1},     {2, CWallLayout::kNextPage, 0},
        {0, CWallLayout::kLastPage, 2},
    };
    for (const Case& c : cases) {
        wall.SetCurrentPage(c.current);
        EXPECT_EQ(wall.PageAfterTurn(c.kind), c.expected) << "from " << c.current << " kind " << c.kind;
    }
    // Nothing occupied: no page at all, and every turn lands on page 0.
    wall.Count(0);
    wall.SetCurrentPage(0);
    for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(wall.PageAfterTurn(kind), 0) << "kind " << kind;
}

TEST(WallLayoutTest, CellsSplitTheVideoAreaAndTheLastOnesReachItsEdges) {
    const CWallLayout::Area area = CWallLayout::VideoArea(QSize(1600, 1000), false);
    // Outside full screen the area is inset within the 1600 x 1000 window: 220 to 1377 across and
    // 96 to 997 down, which is 1157 x 901.
    EXPECT_EQ(area.left, 220);
    EXPECT_EQ(area.top, 96);
    EXPECT_EQ(area.right, 1600 - 223);
    EXPECT_EQ(area.bottom, 997);
    // 1157 x 901 split 2 x 2: cells of 578 x 450, one pixel apart; the last ones fill up.
    EXPECT_EQ(CWallLayout::CellRect(area, 2, 0, 0), QRect(220, 96, 577, 449));
    // The second column starts at 220 + 578 = 798 and runs to the area's right edge. That makes it
    // 579 wide, against the 577 a first-column cell gets.
    EXPECT_EQ(CWallLayout::CellRect(area, 2, 0, 1), QRect(798, 96, 1377 - 798, 449));
    // The second row starts at 96 + 450 = 546 and reaches the bottom edge at 997, so it is 451
    // high.
    EXPECT_EQ(CWallLayout::CellRect(area, 2, 1, 1), QRect(798, 546, 1377 - 798, 997 - 546));
    // One pane: cell width less one, no edge rule.
    EXPECT_EQ(CWallLayout::CellRect(area, 1, 0, 0), QRect(220, 96, 1156, 900));
    // In full screen the area is the whole window, so the single cell is 1599 x 999.
    const CWallLayout::Area full = CWallLayout::VideoArea(QSize(1600, 1000), true);
    EXPECT_EQ(CWallLayout::CellRect(full, 1, 0, 0), QRect(0, 0, 1599, 999));
}

TEST(WallLayoutTest, StatusTextNamesPageConnectionsAndPanesPerScreen) {
    CWallLayout wall;
    ASSERT_TRUE(wall.SetGridSize(3));
    wall.Count(10);
    // Page index 1 is the second page. The text counts pages from 1, and 10 occupied panes on a 3
    // x 3 grid make 2 pages.
    wall.SetCurrentPage(1);
    EXPECT_EQ(wall.StatusText(), QStringLiteral(":  2/2 屏, 已连接 10 路画面, 9 画面/屏"));
}

// The picture is twice the video area in each direction, so a point inside the video maps to (p -
// 6) * 2.
TEST(AreaSelectTest, SmallDragsSendNothingLargerOnesScaleTheMiddle) {
    const QRect video(6, 6, 400, 300);  // pane video area
    const QSize picture(800, 600);
    struct Case {
        QPoint start, end;
        bool sends;
        QPoint expected;
    };
    // In these cases a drag of at most 4 pixels on both axes sends nothing, and a drag of 5 on
    // either axis sends. The point sent is the drag's middle, rounded down: (100 + 105) / 2 = 102.
    const Case cases[] = {
        {{100, 100}, {104, 104}, false, {}},
        {{100, 100}, {96, 97}, false, {}},
        {{100, 100}, {105, 100}, true, {(102 - 6) * 2, (100 - 6) * 2}},
        {{100, 100}, {100, 95}, true, {(100 - 6) * 2, (97 - 6) * 2}},
        {{6, 6}, {406, 306}, true, {400, 300}},
        {{0, 0}, {10, 0}, true, {0, 0}},              // left of the video: clamped
        {{500, 500}, {520, 520}, true, {799, 599}},  // beyond it: clamped to the picture
    };
    for (const Case& c : cases) {
        const auto point = CAreaSelect::PicturePoint(c.start, c.end, video, picture);
        ASSERT_EQ(point.has_value(), c.sends) << c.start.x() << "," << c.start.y() << " -> " << c.end.x() << "," << c.end.y();
        if (point) {
            EXPECT_EQ(*point, c.expected);
        }
    }
    // An empty video rectangle sends nothing, even for a 50-pixel drag.
    EXPECT_FALSE(CAreaSelect::PicturePoint({0, 0}, {50, 50}, QRect(), picture).has_value());
}

}  // namespace
}  // namespace vm
