#pragma once
// The client's "registry": keys with "\"-separated paths holding named values (binary, string or
// dword), stored as INI files under CProgramFolder::Registry(). Opening a key creates every missing
// component of its path. Files holding values are readable by the user only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vm {

class CRegisterAX {
public:
    enum ValueType : std::uint32_t { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };
    struct Value {
        ValueType type = REG_BINARY;
        std::vector<std::uint8_t> data;
    };

    // Opens (and creates) e.g. "SOFTWARE\\TAMVIEWExpert" under the current user.
    explicit CRegisterAX(std::string keyPath);

    const std::string& KeyPath() const { return keyPath_; }
    std::optional<Value> Read(const std::string& name) const;
    // Reads at most `size` bytes into `out`; returns the bytes read (0 when missing).
    std::size_t ReadBinary(const std::string& name, void* out, std::size_t size) const;
    std::optional<std::string> ReadString(const std::string& name) const;
    bool Write(const std::string& name, ValueType type, const void* data, std::size_t size);
    bool WriteString(const std::string& name, const std::string& text);
    bool Delete(const std::string& name);  // true also when it did not exist
    bool Exists(const std::string& name) const;

    // The file that holds this key's values (see README.md for the layout).
    const std::filesystem::path& File() const { return file_; }

private:
    std::string keyPath_;
    std::filesystem::path file_;
};

}  // namespace vm
