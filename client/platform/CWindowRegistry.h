#pragma once
// Window handles over QObjects, and PostMessage / SendMessage / registered messages on top of Qt
// events. Worker threads reach windows only through these calls.
#include "client/platform/WindowTypes.h"

#include <functional>
#include <string_view>

class QObject;

namespace vm {

class CWindowRegistry {
public:
    using Handler = std::function<LRESULT(unsigned msg, WPARAM wParam, LPARAM lParam)>;

    // Gives `window` a handle; `handler` runs on the window's thread for every message delivered.
    // The handle dies with the QObject (or at Unregister); later posts to it fail quietly.
    static WindowHandle Register(QObject* window, Handler handler);
    static void Unregister(WindowHandle handle);
    static bool IsWindow(WindowHandle handle);

    // Queues the message for the window's thread; false when the handle is dead or 0.
    static bool PostMessage(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam);
    // Delivers and waits for the handler's result (direct call on the window's own thread);
    // 0 when the handle is dead.
    static LRESULT SendMessage(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam);

    // Same name -> same number (0xC000..0xFFFF) for the life of the process.
    static unsigned RegisterWindowMessage(std::string_view name);
};

}  // namespace vm
