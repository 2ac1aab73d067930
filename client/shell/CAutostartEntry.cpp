/*
 * Writes, removes and checks a desktop autostart entry file, placed under XDG_CONFIG_HOME when
 * that is an absolute path and under ~/.config otherwise.
 */
#include "client/shell/CAutostartEntry.h"

#include "client/platform/CAtomicFile.h"
#include "client/platform/CProgramFolder.h"

#include <QCoreApplication>

#include <cstdlib>
#include <system_error>

namespace vm {

namespace fs = std::filesystem;

fs::path CAutostartEntry::File() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored.
    const fs::path config = (xdg && xdg[0] == '/') ? fs::path(xdg) : CProgramFolder::Home() / ".config";
    return config / "autostart" / kFileName;
}

std::string CAutostartEntry::ExecLine(std::string_view programPath) {
    std::string line = "\"";
    for (const char c : programPath) {
        // Example: the path /opt/a$b%c yields "/opt/a\$b%%c" /OnSysStart.
        if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
        if (c == '%') line += '%';
        line += c;
    }
    line += "\" ";
    line += kArgument;
    return line;
}

bool CAutostartEntry::Write(const std::string& programPath) {
    const std::string program =
        programPath.empty() ? QCoreApplication::applicationFilePath().toStdString() : programPath;
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vistamon\n"
                             "Exec=" + ExecLine(program) + "\n"
                             "X-GNOME-Autostart-enabled=true\n";
    std::error_code ec;
    // Errors creating the directory are ignored; the method's result comes from the file write
    // alone.
    fs::create_directories(File().parent_path(), ec);
    return CAtomicFile::Write(File(), text, 0644);
}

bool CAutostartEntry::Remove() {
    std::error_code ec;
    // std::filesystem::remove reports no error for a missing file, so Remove returns true then.
    fs::remove(File(), ec);
    return !ec;
}

bool CAutostartEntry::Apply(bool on, const std::string& programPath) {
    return on ? Write(programPath) : Remove();
}

bool CAutostartEntry::Exists() {
    std::error_code ec;
    return fs::exists(File(), ec);
}

}  // namespace vm
