/*
 * Maps the middle of a drag from pane coordinates into picture pixels.
 */
#include "client/shell/CAreaSelect.h"

#include <algorithm>
#include <cstdlib>

namespace vm {

std::optional<QPoint> CAreaSelect::PicturePoint(QPoint start, QPoint end, const QRect& videoArea, QSize picture) {
    if (std::abs(end.x() - start.x()) <= kMinPixels && std::abs(end.y() - start.y()) <= kMinPixels) return std::nullopt;
    if (videoArea.width() <= 0 || videoArea.height() <= 0 || picture.width() <= 0 || picture.height() <= 0)
        return std::nullopt;
    const long long midX = (start.x() + end.x()) / 2 - videoArea.left();
    const long long midY = (start.y() + end.y()) / 2 - videoArea.top();
    // Example: a drag from (100,50) to (300,150) over area (0,0,640,360) with a 1280x720 picture
    // has middle (200,100) and gives (400,200); results are clamped into the picture.
    const int x = static_cast<int>(std::clamp<long long>(midX * picture.width() / videoArea.width(), 0, picture.width() - 1));
    const int y = static_cast<int>(std::clamp<long long>(midY * picture.height() / videoArea.height(), 0, picture.height() - 1));
    return QPoint(x, y);
}

}  // namespace vm
