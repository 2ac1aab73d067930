#pragma once
// The arithmetic of the video wall, without widgets: the grid size N (N x N panes visible), the
// page count and the current page, the number of occupied panes, how the grid grows when a device
// is opened, where paging goes, where each cell sits and the page status text. The main window
// keeps one process-wide instance (Instance()) and asks it; tests use their own instances.
#include <QRect>
#include <QSize>
#include <QString>

namespace vm {

class CWallLayout {
public:
    static constexpr int kPaneCount = 256;
    static constexpr int kMaxGrid = 16;
    static constexpr int kSideWidth = 220;     // device tree and control panel
    static constexpr int kToolbarHeight = 60;  // wall toolbar
    static constexpr int kTitleHeight = 36;    // custom-drawn title bar
    static constexpr int kAreaOffset = 2;      // added to the right edge of the video area

    enum PageTurn : int { kFirstPage = 0, kPreviousPage = 1, kNextPage = 2, kLastPage = 3 };

    // The process-wide wall state (first-run values: N 2, one page, page 0, nothing occupied).
    static CWallLayout& Instance();

    int GridSize() const { return gridSize_; }
    // Only 1..16 is taken; false (nothing changed) otherwise.
    bool SetGridSize(int n);
    int PanesPerPage() const { return gridSize_ * gridSize_; }

    int PageCount() const { return pageCount_; }
    int CurrentPage() const { return currentPage_; }
    void SetCurrentPage(int page) { currentPage_ = page; }
    int OccupiedCount() const { return occupiedCount_; }

    // Record-all state: which way the next RecordAll toggles (0: start, 1: stop).
    int RecordAllState() const { return recordAllState_; }
    void InvertRecordAllState() { recordAllState_ = recordAllState_ ? 0 : 1; }

    // Takes the number of occupied panes: page count = occupied / (N x N), plus one for a
    // remainder; 0 with nothing occupied.
    void Count(int occupied);

    // The page a turn of `kind` goes to: a page at or past the page count wraps to 0, a negative
    // one to page count - 1 (0 when that is negative).
    int PageAfterTurn(int kind) const;
    // The page that shows pane `index` on the current grid.
    int PageOfPane(int index) const { return index / PanesPerPage(); }
    // The pane number shown at row/column of `page`.
    int PaneAt(int page, int row, int column) const { return PanesPerPage() * page + row * gridSize_ + column; }

    // The grid a newly opened device needs when the lowest free pane is `firstFree` on a grid of
    // `n`: 1..3 -> at least 2, 4..8 -> at least 3, 9..15 -> at least 4, 16..24 -> exactly 5,
    // 25 and above -> exactly 6; index 0 keeps `n`.
    static int GridForFirstFree(int firstFree, int n);

    // The video area of a main window with client size `client` (in full screen: all of it).
    // Left/top inclusive, right/bottom as the window's edges: left 220, right W - 223, top 96,
    // bottom H - 3.
    struct Area {
        int left = 0, top = 0, right = 0, bottom = 0;
        int Width() const { return right - left; }
        int Height() const { return bottom - top; }
    };
    static Area VideoArea(QSize client, bool fullScreen);

    // The cell at `row`/`column` of an n x n grid over `area`: cells are area / n wide and high,
    // one pixel apart; the last column and row reach the area's right and bottom edges (n > 1).
    static QRect CellRect(const Area& area, int n, int row, int column);

    // ":  <page>/<pages> 屏, 已连接 <occupied> 路画面, <N x N> 画面/屏".
    QString StatusText() const;

private:
    int gridSize_ = 2;
    int pageCount_ = 1;
    int currentPage_ = 0;
    int occupiedCount_ = 0;
    int recordAllState_ = 0;
};

}  // namespace vm
