#pragma once
// What the session tests share: a CameraClient.ini in TAMVIEW_HOME pointing both server pairs at
// loopback ports, and a worker with a fresh store and a notification window.
#include "EventSink.h"

#include "client/account/CKestrelWorker.h"
#include "client/platform/CProgramFolder.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace vm::test {

inline void WriteClientIni(const std::string& loginHost0, const std::string& loginHost1, std::uint16_t loginPort,
                           std::uint16_t registerPort, const std::string& extra = {}) {
    std::ofstream ini(CProgramFolder::File("CameraClient.ini"), std::ios::trunc);
    ini << "[CameraClient]\nLoginIP=" << loginHost0 << "\nLoginIP1=" << loginHost1
        << "\nRegisterIP=127.0.0.1\nRegisterIP1=127.0.0.1\nLoginport=" << loginPort
        << "\nRegisterport=" << registerPort << "\n" << extra;
}

struct WorkerHolder {
    std::unique_ptr<CKestrelWorker> worker;
    std::unique_ptr<EventSink> sink;

    void Make() {
        sink.reset();
        worker = std::make_unique<CKestrelWorker>(FreshDir("worker") / "LocalDevInfos.dat");
        sink = std::make_unique<EventSink>(*worker);
    }
    void Reset() {
        sink.reset();
        worker.reset();
    }
    // Logs in and waits for the login event; true when it was (0, 0).
    bool Login(const std::string& user, const std::string& password,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        worker->SetCredentials(user, password);
        if (!worker->StartLogin()) return false;
        sink->WaitUntil([&] {
            return sink->Has(kEventLogin, kLoginAccepted) || sink->Has(kEventLogin, kLoginRefused) ||
                   sink->Count(kEventLogin, kLoginConnectFailed) >= CKestrelWorker::kLoginAttempts;
        }, timeout);
        return sink->Has(kEventLogin, kLoginAccepted);
    }
};

}  // namespace vm::test
