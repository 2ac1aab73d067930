#pragma once
// What the owning live player tells the renderer about the pane's status icons, read once per
// rendered picture on the video thread.
#include <QRect>

namespace vm {

struct PaneOverlayState {
    bool listening = false;      // the device's audio is played: "Volume.bmp"
    bool talking = false;        // talk-back is active: "Intercom.bmp"
    bool pointerInPane = false;  // the mouse is over the video: "VClose.bmp" at the close icon
    QRect closeIcon;             // close-icon rectangle in pane client coordinates; empty: the default
};

}  // namespace vm
