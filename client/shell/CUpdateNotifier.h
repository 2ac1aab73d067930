#pragma once
// The update notifications an update program sends to the running client. On Windows these were
// the broadcast window message "FoundTamsinExpertNewVersion20121213160030"; here they arrive as a
// D-Bus signal on the session bus (see README.md for the interface):
//   0x2000  a new version was downloaded: ask "新版本程序已经下载完毕，您需要立即安装吗？"
//           (caption "自动更新提示", Yes/No). Yes: accept (the main window closes without its exit
//           question). No: hold the decline mutex "TamsinExpertRejectToAutoupdate20121213160030"
//           until the client ends; the update program sees that the user declined.
//   0x4000  no new version: show "没有发现新版本程序！".
// Without a session bus nothing is received and nothing is reported.
#include "client/platform/CNamedMutex.h"
#include "client/platform/WindowTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QDBusConnection;

namespace vm {

class CUpdateNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kMessageName = "FoundTamsinExpertNewVersion20121213160030";
    static constexpr const char* kDeclineMutex = "TamsinExpertRejectToAutoupdate20121213160030";
    static constexpr const char* kPath = "/com/vistamon/Broadcast";
    static constexpr const char* kInterface = "com.vistamon.Broadcast";
    static constexpr const char* kMember = "RegisteredMessage";  // arguments (s name, u wParam, x lParam)
    static constexpr WPARAM kDownloaded = 0x2000;
    static constexpr WPARAM kNoNewVersion = 0x4000;

    // Asks a Yes/No question with `caption`; true for Yes.
    using Question = std::function<bool(const QString& caption, const QString& text)>;
    // Shows a note with caption "提示".
    using Note = std::function<void(const QString& text)>;

    // `accept` runs when the user accepts an update (mark it accepted and close the main window).
    explicit CUpdateNotifier(std::function<void()> accept, QObject* parent = nullptr);

    // Subscribes to the signal on `bus`; false when the bus is not connected.
    bool Listen(const QDBusConnection& bus);
    // Subscribes on the session bus, if there is one.
    bool ListenOnSessionBus();

    // The reaction to one notification.
    void Handle(WPARAM wParam);

    // Replace the message boxes (tests); empty: real boxes again.
    void SetQuestion(Question question) { question_ = std::move(question); }
    void SetNote(Note note) { note_ = std::move(note); }

    bool Declined() const { return declineMutex_ != nullptr; }

private slots:
    // The D-Bus signal: another registered message name is not ours and is ignored.
    void OnBroadcast(const QString& name, uint wParam, qlonglong lParam);

private:
    bool Ask(const QString& caption, const QString& text) const;
    void Tell(const QString& text) const;

    std::function<void()> accept_;
    Question question_;
    Note note_;
    std::unique_ptr<CNamedMutex> declineMutex_;
};

}  // namespace vm
