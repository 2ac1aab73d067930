#pragma once
// Hands composed pane pictures from video threads to pane windows. Each window has one slot that
// holds only its latest picture; storing into an empty slot posts the registered "picture ready"
// message to the window, storing over a waiting picture replaces it without a second message. The
// pane takes the picture on its own thread when the message arrives. Nothing is handed over by raw
// pointer, so a window that is gone loses nothing but its slot.
#include "client/platform/WindowTypes.h"

#include <QImage>

namespace vm {

class CPictureMailbox {
public:
    struct Delivery {
        QImage picture;         // null when nothing was waiting
        bool relayout = false;  // the pane was (re)assigned: recompute its layout
    };

    // The number of the registered message "VISTAMON_PANE_PICTURE_READY" (wParam and lParam 0).
    static unsigned MessageId();

    // Stores `picture` as the window's latest. False, storing nothing, when the window is gone.
    static bool Publish(WindowHandle window, QImage picture, bool relayout);

    // Takes the waiting picture of the window (a null picture when none is waiting).
    static Delivery Take(WindowHandle window);
};

}  // namespace vm
