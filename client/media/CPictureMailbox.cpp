/*
 * Keeps one slot per window in a process-wide map guarded by one mutex. Publish stores the latest
 * picture and posts the registered message only when the slot held none. Take, run on the window's
 * thread, empties the slot so that the next Publish posts again. Slots of destroyed windows are
 * swept only when a window gets its first slot, which keeps the map from growing with dead
 * handles.
 */
#include "client/media/CPictureMailbox.h"

#include "client/platform/CWindowRegistry.h"

#include <mutex>
#include <unordered_map>

namespace vm {
namespace {

struct Slot {
    QImage picture;
    bool relayout = false;
};

std::mutex g_mutex;
std::unordered_map<WindowHandle, Slot> g_slots;

// Slots of windows that are gone; swept whenever a new window gets its first slot.
void SweepDeadWindows() {
    for (auto it = g_slots.begin(); it != g_slots.end();)
        it = CWindowRegistry::IsWindow(it->first) ? std::next(it) : g_slots.erase(it);
}

}  // namespace

unsigned CPictureMailbox::MessageId() {
    // Function-local static: the name is registered on the first call and the same number is
    // returned after that.
    static const unsigned id = CWindowRegistry::RegisterWindowMessage("VISTAMON_PANE_PICTURE_READY");
    return id;
}

bool CPictureMailbox::Publish(WindowHandle window, QImage picture, bool relayout) {
    if (!CWindowRegistry::IsWindow(window)) return false;
    bool wasWaiting = false;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_slots.find(window);
        if (it == g_slots.end()) {
            SweepDeadWindows();
            it = g_slots.emplace(window, Slot{}).first;
        }
        // A non-null picture means a message was already posted and not yet answered by Take, so
        // no second message is sent.
        wasWaiting = !it->second.picture.isNull();
        it->second.picture = std::move(picture);
        // ORed so that replacing a waiting picture does not lose an earlier re-layout request.
        it->second.relayout = it->second.relayout || relayout;
    }
    // If posting fails, no message would ever prompt a Take, so the new slot is dropped and false
    // returned.
    if (wasWaiting || CWindowRegistry::PostMessage(window, MessageId(), 0, 0)) return true;
    std::lock_guard lock(g_mutex);
    g_slots.erase(window);
    return false;
}

CPictureMailbox::Delivery CPictureMailbox::Take(WindowHandle window) {
    std::lock_guard lock(g_mutex);
    auto it = g_slots.find(window);
    if (it == g_slots.end()) return {};
    Delivery delivery{std::move(it->second.picture), it->second.relayout};
    it->second.picture = QImage();
    it->second.relayout = false;
    return delivery;
}

}  // namespace vm
