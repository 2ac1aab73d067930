#pragma once
// The application object: binds the cloud-storage library, loads the settings record, the
// remembered logins and "ShowAlarm", runs the main window with its panels until the user quits,
// then saves the settings (with the autostart entry) and "ShowAlarm". Destroying it cleans up and
// releases the library. The QApplication must exist before Run.
#include <functional>

namespace vm {

class CTamsinExpertDlg;
class CUpdateNotifier;
struct UserLoginInfo;

class CTamsinExpertApp {
public:
    // Runs after the main window and its panels exist, before it is shown (tools and tests).
    using BeforeExec = std::function<void(CTamsinExpertDlg& window)>;

    CTamsinExpertApp() = default;
    ~CTamsinExpertApp();
    CTamsinExpertApp(const CTamsinExpertApp&) = delete;
    CTamsinExpertApp& operator=(const CTamsinExpertApp&) = delete;

    // The start-up steps, the main window until it ends, the saving at exit. Returns the main
    // window's end code.
    int Run(const BeforeExec& beforeExec = {});

    // Saves the settings record, writes or removes the autostart entry as the record says, and
    // writes "ShowAlarm". Also used by the settings dialog.
    static void SaveSettings();

    // Installs the panels, the settings dialog and the update notifications into `window`; the
    // notifier is a child of the window.
    static CUpdateNotifier* InstallInto(CTamsinExpertDlg& window);
    // The remembered login of the user logged in now; none while nobody is.
    static UserLoginInfo* LoggedInUser();
    // The reaction to an accepted update: mark it, leave full screen, ask the window to close.
    static void AcceptUpdate(CTamsinExpertDlg& window);
};

}  // namespace vm
