// Every test program runs with its own temporary TAMVIEW_HOME and a QApplication on the offscreen
// platform, so tests never touch the user's files or need a display.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tamview-test-XXXXXX").string();
    const char* home = mkdtemp(tmpl.data());
    if (!home) return 2;
    setenv("TAMVIEW_HOME", home, 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/xdg-config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (std::string(home) + "/xdg-runtime").c_str(), 1);
    const std::string runtime = std::string(home) + "/xdg-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
