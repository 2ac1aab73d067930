#pragma once
// What the panel buttons do to a pane's live session, without widgets. `Session` is
// CKestrelPlayer in the client; tests give a recording stand-in with the same calls. A missing
// session (null) ignores every command.
#include "client/shell/CPanelButtons.h"
#include "client/shell/CQualityMenu.h"

#include <cstdint>

namespace vm {

class CPanelCommands {
public:
    // Listening: invert the listening flag and ask the camera for its audio (or to stop it).
    template <class Session>
    static void ToggleListening(Session* session) {
        if (!session) return;
        const bool on = !session->IsListening();
        session->SetListeningFlag(on);
        session->SetListening(on, true);
    }

    // Talk-back: talking ends with StopTalk (which brings listening back when it was on); starting
    // first silences listening, so talking and listening never run together.
    template <class Session>
    static void ToggleTalk(Session* session) {
        if (!session) return;
        if (session->IsTalking()) {
            session->StopTalk();
            return;
        }
        if (session->IsListening()) session->SetListening(false, true);
        session->StartTalk();
    }

    // Arming: the armed flag is inverted first, then code 101 tells the camera.
    template <class Session>
    static void ToggleArming(Session* session) {
        if (!session) return;
        session->SetArmed(!session->IsArmed());
        session->SendCommand(CPanelButtons::kArmCode);
    }

    // A quality menu choice; a command that is not one of the three items sends nothing.
    template <class Session>
    static void ChooseQuality(Session* session, int menuCommand) {
        const std::int32_t code = CQualityMenu::CodeForCommand(menuCommand);
        if (session && code != 0) session->SendCommand(code);
    }

    // The session-only actions of a button (control codes, record, listen, talk, arm); returns
    // true when a snapshot was taken, so the caller plays the shutter sound. Buttons that open
    // windows or close the pane are the panel's own business and do nothing here.
    template <class Session>
    static bool Run(const CPanelButtons::Button& button, Session* session) {
        if (!session) return false;
        using A = CPanelButtons::Action;
        switch (button.action) {
        case A::kCommand: session->SendCommand(button.code); break;
        case A::kRecord: session->ToggleRecording(); break;
        case A::kListen: ToggleListening(session); break;
        case A::kTalk: ToggleTalk(session); break;
        case A::kArm: ToggleArming(session); break;
        case A::kSnapshot: return !session->TakeSnapshot().empty();
        case A::kDisconnect:
        case A::kQuality:
        case A::kBrowseCard:
        case A::kAlarmLog: break;
        }
        return false;
    }
};

}  // namespace vm
