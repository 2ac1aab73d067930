/*
 * Checks how CProgramFolder picks its data and registry folders from TAMVIEW_HOME, XDG_DATA_HOME,
 * XDG_CONFIG_HOME and HOME, and that it creates both folders. Skins must come from DefSkins beside
 * the executable or in ../share/vistamon relative to it.
 */
#include "client/platform/CProgramFolder.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using vm::CProgramFolder;
namespace fs = std::filesystem;

TEST(ProgramFolder, FoldersFollowTheEnvironment) {
    const fs::path base = vm::test::FreshDir("folders");
    struct Case {
        const char* what;
        const char* tamviewHome;  // nullptr: unset
        const char* xdgData;
        const char* xdgConfig;
        // Expected folders are relative to base.
        fs::path data;
        fs::path registry;
    };
    const std::string b = base.string();
    const Case cases[] = {
        {"TAMVIEW_HOME wins", "/th", "/xd", "/xc", "th", "th/registry"},
        {"XDG folders", nullptr, "/xd", "/xc", "xd/vistamon", "xc/vistamon"},
        {"home defaults", nullptr, nullptr, nullptr, "home/.local/share/vistamon", "home/.config/vistamon"},
        {"relative XDG ignored", nullptr, "rel", "rel", "home/.local/share/vistamon", "home/.config/vistamon"},
        {"empty TAMVIEW_HOME ignored", "", "/xd", "/xc", "xd/vistamon", "xc/vistamon"},
    };
    for (const auto& c : cases) {
        vm::test::ScopedEnv env;
        // A null value unsets the variable. A value starting with '/' is placed inside base, so
        // "/xd" becomes base + "/xd". Any other value is set as written, which tests relative
        // paths.
        auto set = [&](const char* name, const char* value) {
            if (!value) env.Unset(name);
            else if (value[0] == '/') env.Set(name, b + value);
            else env.Set(name, value);
        };
        set("TAMVIEW_HOME", c.tamviewHome);
        set("XDG_DATA_HOME", c.xdgData);
        set("XDG_CONFIG_HOME", c.xdgConfig);
        env.Set("HOME", b + "/home");
        EXPECT_EQ(CProgramFolder::Data(), base / c.data) << c.what;
        EXPECT_EQ(CProgramFolder::Registry(), base / c.registry) << c.what;
        // Asking for the folders must also create them.
        EXPECT_TRUE(fs::is_directory(base / c.data)) << c.what;
        EXPECT_TRUE(fs::is_directory(base / c.registry)) << c.what;
        EXPECT_EQ(CProgramFolder::Home(), base / "home");
        // File joins the name onto the data folder.
        EXPECT_EQ(CProgramFolder::File("CameraClient.ini"), base / c.data / "CameraClient.ini");
    }
}

TEST(ProgramFolder, SkinsAreFoundFromTheExecutable) {
    const fs::path exeDir = QCoreApplication::applicationDirPath().toStdString();
    const fs::path skins = CProgramFolder::Skins();
    EXPECT_EQ(skins.filename(), "DefSkins");
    // The share path is normalized so the ".." step does not defeat the comparison.
    EXPECT_TRUE(skins == exeDir / "DefSkins" ||
                skins == (exeDir / ".." / "share" / "vistamon" / "DefSkins").lexically_normal())
        << skins;
}

}  // namespace
