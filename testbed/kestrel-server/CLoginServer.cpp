/*
 * Wires accepted login connections to CLoginSession objects and routes device notifications to
 * them. Each connection's Serve call builds a session on its own thread, keeps the session's
 * address in sessions_ while Run lasts, then removes it. PushAlarm and PushDevInfo build one frame
 * and walk that same set under mutex_, so a session cannot leave the set while it is being sent
 * to. Only sessions whose current user equals the device owner in the account store receive the
 * frame.
 */
#include "testbed/kestrel-server/CLoginServer.h"

#include "sdk/kestrel_protocol/CKestrelPackageBuilder.h"
#include "testbed/kestrel-server/CAccountStore.h"
#include "testbed/kestrel-server/CLoginSession.h"

namespace vm::kserver {

CLoginServer::CLoginServer(CAccountStore& store, COnlineProber& prober, int expireSeconds)
    : store_(store),
      prober_(prober),
      expireSeconds_(expireSeconds),
      service_(kMaxSessions, [this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); }) {}

CLoginServer::~CLoginServer() { service_.Stop(); }

void CLoginServer::Serve(int fd, const std::atomic<bool>& stop) {
    // The session lives on this thread's stack, so its pointer in sessions_ is valid only between
    // the insert and the erase below.
    CLoginSession session(fd, store_, prober_, expireSeconds_);
    {
        std::lock_guard lock(mutex_);
        sessions_.insert(&session);
    }
    session.Run(stop);
    // Erasing under the lock before the session is destroyed at scope end means a push that holds
    // the lock never touches a dead session.
    std::lock_guard lock(mutex_);
    sessions_.erase(&session);
}

int CLoginServer::PushAlarm(const std::string& hid, const std::string& title, const std::string& message) {
    return PushToOwner(hid, "notify alarm", title, message, true);
}

int CLoginServer::PushDevInfo(const std::string& hid) { return PushToOwner(hid, "notify dev-info", {}, {}, false); }

int CLoginServer::PushToOwner(const std::string& hid, const char* header, const std::string& title,
                              const std::string& message, bool alarm) {
    const std::string owner = store_.OwnerOf(hid);
    // A device with no owner is sent nowhere and reports zero, without building a frame.
    if (owner.empty()) return 0;
    CKestrelPackageBuilder builder;
    builder.setHeader(header, 1);
    auto add = [&builder](const char* name, std::string value) {
        builder.addSection(name, int(std::char_traits<char>::length(name)), value.data(), int(value.size()));
    };
    add("device-id", hid);
    if (alarm) {
        add("title", title);
        add("message", message);
    }
    int sent = 0;
    // The lock is held for every send, which keeps each session alive meanwhile but also delays a
    // finishing Serve and any other push until all sends return.
    std::lock_guard lock(mutex_);
    for (CLoginSession* session : sessions_)
        if (session->User() == owner && session->Send(builder)) ++sent;
    return sent;
}

int CLoginServer::LoggedInSessions() {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (CLoginSession* session : sessions_)
        if (!session->User().empty()) ++count;
    return count;
}

}  // namespace vm::kserver
