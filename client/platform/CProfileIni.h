#pragma once
// Private profile files (CameraClient.ini, SkinInfo.ini) with GetPrivateProfileString semantics:
// a missing file, section or key gives the default. Writes keep the rest of the file.
#include <filesystem>
#include <string>

namespace vm {

class CProfileIni {
public:
    static std::string GetString(const std::filesystem::path& file, const std::string& section,
                                 const std::string& key, const std::string& def);
    static int GetInt(const std::filesystem::path& file, const std::string& section,
                      const std::string& key, int def);
    static bool WriteString(const std::filesystem::path& file, const std::string& section,
                            const std::string& key, const std::string& value);
};

}  // namespace vm
