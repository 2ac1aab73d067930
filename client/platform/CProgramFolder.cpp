#include "client/platform/CProgramFolder.h"

#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vm {

namespace fs = std::filesystem;

namespace {

// An environment variable that is set and not empty.
const char* EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

// XDG base folders must be absolute; a relative value is ignored as the XDG rules say.
const char* XdgValue(const char* name) {
    const char* value = EnvValue(name);
    return (value && value[0] == '/') ? value : nullptr;
}

fs::path Created(fs::path folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows later, when a file cannot be opened
    return folder;
}

fs::path ExecutableFolder() {
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        if (!dir.isEmpty()) return fs::path(dir.toStdString());
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

}  // namespace

fs::path CProgramFolder::Home() {
    if (const char* home = EnvValue("HOME")) return fs::path(home);
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir)
        return fs::path(result->pw_dir);
    return fs::path("/tmp");
}

fs::path CProgramFolder::Data() {
    if (const char* home = EnvValue("TAMVIEW_HOME")) return Created(fs::path(home));
    if (const char* xdg = XdgValue("XDG_DATA_HOME")) return Created(fs::path(xdg) / "vistamon");
    return Created(Home() / ".local" / "share" / "vistamon");
}

fs::path CProgramFolder::Registry() {
    if (const char* home = EnvValue("TAMVIEW_HOME")) return Created(fs::path(home) / "registry");
    if (const char* xdg = XdgValue("XDG_CONFIG_HOME")) return Created(fs::path(xdg) / "vistamon");
    return Created(Home() / ".config" / "vistamon");
}

fs::path CProgramFolder::Skins() {
    const fs::path exeDir = ExecutableFolder();
    const fs::path beside = exeDir / "DefSkins";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside;
    const fs::path installed = (exeDir / ".." / "share" / "vistamon" / "DefSkins").lexically_normal();
    if (fs::is_directory(installed, ec)) return installed;
    return beside;  // neither exists: name the build-tree place so messages point somewhere useful
}

}  // namespace vm
