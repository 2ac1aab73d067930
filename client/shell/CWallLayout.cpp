/*
 * Implements the wall arithmetic. SetGridSize bounds N. Count derives the page count from the
 * occupied panes and the current N, and PageAfterTurn maps a turn into 0..pageCount-1. The static
 * helpers size the grid, the video area and each cell. SetGridSize does not recompute the page
 * count, so Count has to run again after N changes.
 */
#include "client/shell/CWallLayout.h"

namespace vm {

CWallLayout& CWallLayout::Instance() {
    static CWallLayout wall;
    return wall;
}

bool CWallLayout::SetGridSize(int n) {
    if (n < 1 || n > kMaxGrid) return false;
    gridSize_ = n;
    return true;
}

void CWallLayout::Count(int occupied) {
    occupiedCount_ = occupied;
    const int perPage = PanesPerPage();
    // With 5 occupied at N 2 there are 4 per page: 5 / 4 = 1, plus 1 for the remainder, so 2
    // pages.
    pageCount_ = occupied / perPage + (occupied % perPage ? 1 : 0);
}

int CWallLayout::PageAfterTurn(int kind) const {
    int page = currentPage_;
    switch (kind) {
    case kFirstPage: page = 0; break;
    case kPreviousPage: page = currentPage_ - 1; break;
    case kNextPage: page = currentPage_ + 1; break;
    case kLastPage: page = pageCount_ - 1; break;
    default: break;
    }
    // With 3 pages, next from page 2 gives 3 and wraps to 0, and previous from 0 gives -1 and goes
    // to 2. With 0 pages, last gives -1 and ends at 0.
    if (page >= pageCount_) page = 0;
    if (page < 0) page = pageCount_ - 1 < 0 ? 0 : pageCount_ - 1;
    return page;
}

int CWallLayout::GridForFirstFree(int firstFree, int n) {
    if (firstFree <= 0) return n;
    // For example, first free 10 on N 2 gives 4, and on N 5 keeps 5.
    if (firstFree <= 3) return n < 2 ? 2 : n;
    if (firstFree <= 8) return n < 3 ? 3 : n;
    if (firstFree <= 15) return n < 4 ? 4 : n;
    if (firstFree <= 24) return 5;
    return 6;
}

CWallLayout::Area CWallLayout::VideoArea(QSize client, bool fullScreen) {
    if (fullScreen) return {0, 0, client.width(), client.height()};
    // At 1280x720 the area is left 220, top 96, right 1057, bottom 717.
    return {kSideWidth, kTitleHeight + kToolbarHeight, client.width() - kSideWidth - 1 - kAreaOffset,
            client.height() - 3};
}

QRect CWallLayout::CellRect(const Area& area, int n, int row, int column) {
    const int cellWidth = area.Width() / n;
    const int cellHeight = area.Height() / n;
    const int left = area.left + column * cellWidth;
    const int top = area.top + row * cellHeight;
    // Cell sizes are integer quotients, so the last column and row take up the remainder. A width
    // of 837 at n 2 gives cells of 418, with column 1 running from 638 to 1057.
    const int right = n > 1 && column == n - 1 ? area.right : left + cellWidth - 1;
    const int bottom = n > 1 && row == n - 1 ? area.bottom : top + cellHeight - 1;
    return QRect(left, top, right - left, bottom - top);
}

QString CWallLayout::StatusText() const {
    return QStringLiteral(":  %1/%2 屏, 已连接 %3 路画面, %4 画面/屏")
        .arg(currentPage_ + 1)
        .arg(pageCount_)
        .arg(occupiedCount_)
        .arg(PanesPerPage());
}

}  // namespace vm
