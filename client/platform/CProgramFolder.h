#pragma once
// Where the client keeps its files: the program folder (CameraClient.ini, LocalDevInfos.dat, ...),
// the registry folder, and the folder of the program's images.
#include <filesystem>

namespace vm {

class CProgramFolder {
public:
    // $TAMVIEW_HOME, else $XDG_DATA_HOME/vistamon, else ~/.local/share/vistamon. Created on demand.
    static std::filesystem::path Data();
    // $TAMVIEW_HOME/registry, else $XDG_CONFIG_HOME/vistamon, else ~/.config/vistamon.
    static std::filesystem::path Registry();
    // DefSkins/ beside the executable (build tree) or in <prefix>/share/vistamon/DefSkins.
    static std::filesystem::path Skins();
    // The user's home folder ($HOME).
    static std::filesystem::path Home();
    // A file in the program folder, e.g. File("CameraClient.ini").
    static std::filesystem::path File(const char* name) { return Data() / name; }
};

}  // namespace vm
