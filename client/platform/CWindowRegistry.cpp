/*
 * Gives QObject windows numeric handles and delivers Windows-style messages to them as custom Qt
 * events. Register attaches a Receiver child object on the window's thread and records it in a
 * process-wide table guarded by one mutex; Unregister or the window's destruction removes it.
 * PostMessage queues a MessageEvent, while SendMessageTimeout either calls the handler directly on
 * the same thread or posts an event carrying a shared Reply and waits on it. An event destroyed
 * without reaching the handler completes its Reply with 0 and runs its `dropped` callback.
 * RegisterWindowMessage maps case-folded names to numbers from 0xC000 upward.
 */
#include "client/platform/CWindowRegistry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vm {

namespace {

QEvent::Type MessageEventType() {
    // Registered once through a function-local static, so every MessageEvent shares one type that
    // Receiver::event recognises.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The answer a SendMessage caller waits for.
struct Reply {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;

    // Only the first call counts: after a delivered result, the event destructor's Finish(0)
    // changes nothing.
    void Finish(LRESULT value) {
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            result = value;
        }
        done.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        // The predicate covers a Finish that happened before the wait began, and spurious wakeups.
        return done.wait_for(lock, timeout, [this] { return finished; });
    }
};

class MessageEvent : public QEvent {
public:
    MessageEvent(unsigned msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<Reply> reply,
                 std::function<void()> dropped = {})
        : QEvent(MessageEventType()), msg_(msg), wParam_(wParam), lParam_(lParam),
          reply_(std::move(reply)), dropped_(std::move(dropped)) {}
    // Qt deletes events it never delivers (the window died first): the sender gets 0, and what
    // the message owned is freed.
    ~MessageEvent() override {
        if (reply_) reply_->Finish(0);
        if (dropped_) dropped_();
    }
    unsigned msg_;
    WPARAM wParam_;
    LPARAM lParam_;
    std::shared_ptr<Reply> reply_;
    std::function<void()> dropped_;  // cleared once the window has the message
};

class Receiver;

struct Registry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, Receiver*> windows;
    // Handles start at 0x10000 and only grow, so 0, the failure value of Register, is never handed
    // out.
    std::atomic<WindowHandle> nextHandle{0x10000};
    std::unordered_map<std::string, unsigned> messages;
    unsigned nextMessage = 0xC000;
};

// Never destroyed: windows may still unregister while static objects are torn down at exit.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Lives on the window's thread as its child, so it dies with the window and Qt drops the
// messages still queued for it.
class Receiver : public QObject {
public:
    Receiver(WindowHandle handle, std::shared_ptr<CWindowRegistry::Handler> handler)
        : handle_(handle), handler_(std::move(handler)) {}

    // The entry is erased only if it still points to this object, because Unregister has already
    // removed it. This takes the registry mutex, which is why Unregister cannot delete the
    // receiver itself.
    ~Receiver() override {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(handle_);
        if (it != registry.windows.end() && it->second == this) registry.windows.erase(it);
    }

    LRESULT Deliver(unsigned msg, WPARAM wParam, LPARAM lParam) {
        // Acquire pairs with the release store in Unregister, so a message still queued after
        // Unregister is answered with 0 without reaching the handler.
        if (unregistered_.load(std::memory_order_acquire)) return 0;
        const auto handler = handler_;  // the handler may end this object's life
        return (*handler)(msg, wParam, lParam);
    }

    bool event(QEvent* e) override {
        if (e->type() != MessageEventType()) return QObject::event(e);
        auto* message = static_cast<MessageEvent*>(e);
        // After Unregister, `dropped_` is kept, so the event's destructor still frees what the
        // message owned.
        if (!unregistered_.load(std::memory_order_acquire)) message->dropped_ = nullptr;
        const auto reply = message->reply_;
        const LRESULT result = Deliver(message->msg_, message->wParam_, message->lParam_);
        // Completing here, before Qt deletes the event, keeps the destructor's Finish(0) from
        // being the answer.
        if (reply) reply->Finish(result);
        return true;
    }

    const WindowHandle handle_;
    const std::shared_ptr<CWindowRegistry::Handler> handler_;
    std::atomic<bool> unregistered_{false};
};

std::string Folded(std::string_view name) {
    std::string out(name);
    // ASCII-only folding, so "Foo" and "FOO" register as the same message.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

WindowHandle CWindowRegistry::Register(QObject* window, Handler handler) {
    // A null window or an empty handler yields 0.
    if (!window || !handler) return 0;
    Registry& registry = TheRegistry();
    const WindowHandle handle = registry.nextHandle.fetch_add(1);
    auto shared = std::make_shared<Handler>(std::move(handler));
    Receiver* receiver;
    if (window->thread() == QThread::currentThread()) {
        receiver = new Receiver(handle, std::move(shared));
        receiver->setParent(window);
    } else {
        // Created on the calling thread, moved to the window's thread and only then parented, so
        // parent and child share a thread as Qt requires.
        receiver = new Receiver(handle, std::move(shared));
        receiver->moveToThread(window->thread());
        receiver->setParent(window);
    }
    std::lock_guard lock(registry.mutex);
    registry.windows.emplace(handle, receiver);
    return handle;
}

void CWindowRegistry::Unregister(WindowHandle handle) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(handle);
    if (it == registry.windows.end()) return;
    Receiver* receiver = it->second;
    registry.windows.erase(it);
    // Still alive: its destructor needs the lock we hold. Messages already queued are ignored.
    receiver->unregistered_.store(true, std::memory_order_release);
    // deleteLater runs the destructor on the receiver's own thread, after this call has released
    // the mutex.
    receiver->deleteLater();
}

bool CWindowRegistry::IsWindow(WindowHandle handle) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // The answer may be stale as soon as the lock is released.
    return registry.windows.count(handle) != 0;
}

bool CWindowRegistry::PostMessage(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam) {
    return PostMessage(handle, msg, wParam, lParam, nullptr);
}

bool CWindowRegistry::PostMessage(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam,
                                  std::function<void()> dropped) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(handle);
    if (it == registry.windows.end()) return false;  // `dropped` is not run: the caller still owns
    // Posting while still holding the mutex keeps the receiver alive, because its destructor needs
    // that lock. Qt owns the event from here.
    QCoreApplication::postEvent(it->second, new MessageEvent(msg, wParam, lParam, nullptr, std::move(dropped)));
    return true;
}

LRESULT CWindowRegistry::SendMessage(WindowHandle handle, unsigned msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // A one-year wait stands in for "no limit"; on failure `result` stays 0.
    SendMessageTimeout(handle, msg, wParam, lParam, std::chrono::hours(24 * 365), &result);
    return result;
}

bool CWindowRegistry::SendMessageTimeout(WindowHandle handle, unsigned msg, WPARAM wParam,
                                         LPARAM lParam, std::chrono::milliseconds timeout,
                                         LRESULT* result) {
    // Cleared first, so every failure path leaves *result at 0.
    if (result) *result = 0;
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    auto it = registry.windows.find(handle);
    if (it == registry.windows.end()) return false;
    Receiver* receiver = it->second;
    // On the window's own thread the handler is called directly; posting and waiting here would
    // block the very thread that must handle the event.
    if (receiver->thread() == QThread::currentThread()) {
        // Only this thread could delete the receiver, so it outlives the unlocked call.
        lock.unlock();
        const LRESULT value = receiver->Deliver(msg, wParam, lParam);
        if (result) *result = value;
        return true;
    }
    auto reply = std::make_shared<Reply>();
    QCoreApplication::postEvent(receiver, new MessageEvent(msg, wParam, lParam, reply));
    // Unlocked before waiting so the window's thread can take the mutex. The Reply is shared, so a
    // sender that times out and returns leaves it valid for the late event.
    lock.unlock();
    if (!reply->WaitFor(timeout)) return false;
    // Finish wrote `result` under this mutex.
    std::lock_guard replyLock(reply->mutex);
    if (result) *result = reply->result;
    return true;
}

unsigned CWindowRegistry::RegisterWindowMessage(std::string_view name) {
    if (name.empty()) return 0;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Inserted with a placeholder 0 so one lookup serves both the existing and the new case. The
    // first new name gets 0xC000, and the range holds 16384 names.
    auto [it, inserted] = registry.messages.try_emplace(Folded(name), 0);
    if (inserted) {
        if (registry.nextMessage > 0xFFFF) {
            // The placeholder is removed so the table never maps a name to 0; a later call for the
            // same name fails the same way.
            registry.messages.erase(it);
            return 0;  // the range is used up, as RegisterWindowMessage fails
        }
        it->second = registry.nextMessage++;
    }
    return it->second;
}

}  // namespace vm
