#pragma once
// Area select on a pane: a left-button drag over the video in area-select mode centres the camera
// head on the middle of the dragged rectangle. The middle is scaled from the pane's video area to
// the picture's own size. A drag of 4 pixels or less in both directions sends nothing.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace vm {

class CAreaSelect {
public:
    static constexpr int kMinPixels = 4;

    // The picture point for a drag from `start` to `end` (pane coordinates) over `videoArea`
    // (right and bottom exclusive, as QRect(left, top, width, height)); nothing for a drag too
    // small, an empty video area or an unknown picture size.
    static std::optional<QPoint> PicturePoint(QPoint start, QPoint end, const QRect& videoArea, QSize picture);
};

}  // namespace vm
