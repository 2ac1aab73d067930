#pragma once
// Window handles over QObjects, and PostMessage / SendMessage / registered messages on top of Qt
// events. Worker threads reach windows only through these calls. All calls are thread-safe.
// Handles are never reused within a process. A handler that closes its own window uses
// deleteLater() (deleting a QObject inside its own event delivery is not safe in Qt).
#include "client/platform/WindowTypes.h"

#include <chrono>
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
    // The same for a message whose lParam owns something: when the message is never handed to the
    // window (the handle is dead, or the window dies with the message still queued), `dropped`
    // runs instead, once, so the sender's object is freed rather than leaked.
    static bool PostMessage(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam,
                            std::function<void()> dropped);
    // Delivers and waits for the handler's result (direct call on the window's own thread);
    // 0 when the handle is dead.
    static LRESULT SendMessage(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam);

    // SendMessage with a bound on the wait (a window whose thread is blocked, or has no running
    // event loop, would otherwise hold the sender forever). True with *result set when the
    // handler ran in time; false on time-out or a dead handle. A message that timed out may still
    // be delivered later.
    static bool SendMessageTimeout(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam,
                                   std::chrono::milliseconds timeout, LRESULT* result);

    // Same name -> same number (0xC000..0xFFFF) for the life of the process.
    static unsigned RegisterWindowMessage(std::string_view name);
};

}  // namespace vm
