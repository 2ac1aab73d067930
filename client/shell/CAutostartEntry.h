#pragma once
// "开机自动启动": the desktop's autostart entry "tamview.desktop" in $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart). It starts the program with the ignored argument "/OnSysStart".
#include <filesystem>
#include <string>
#include <string_view>

namespace vm {

class CAutostartEntry {
public:
    static constexpr const char* kFileName = "tamview.desktop";
    static constexpr const char* kArgument = "/OnSysStart";

    static std::filesystem::path File();
    // Writes the entry for `programPath` (default: this program); false when it cannot be written.
    static bool Write(const std::string& programPath = {});
    // Removes the entry; true also when there was none.
    static bool Remove();
    // Write when `on`, else Remove.
    static bool Apply(bool on, const std::string& programPath = {});
    static bool Exists();

    // The entry's Exec line: the quoted program path and the argument. Inside the quotes '"', '`',
    // '$' and '\' are escaped with '\', and '%' is doubled, as desktop entries require.
    static std::string ExecLine(std::string_view programPath);
};

}  // namespace vm
