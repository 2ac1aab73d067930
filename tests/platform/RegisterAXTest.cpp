/*
 * Checks CRegisterAX, which keeps named typed values under a backslash-separated key path in a
 * file inside the program's registry folder. The tests cover round trips through a new object,
 * reads limited by buffer size, missing values, string terminators and types, names and paths that
 * ignore case, paths that try to leave the registry, file modes, and two threads writing one key.
 */
#include "client/platform/CProgramFolder.h"
#include "client/platform/CRegisterAX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using vm::CRegisterAX;
namespace fs = std::filesystem;

// The counter gives each call a distinct key within the process, so tests never share values.
std::string UniqueKey(const char* leaf) {
    static std::atomic<int> counter{0};
    return "SOFTWARE\\TAMVIEWExpert\\" + std::string(leaf) + std::to_string(counter++);
}

std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> data(size);
    // For example, with seed 7, byte 0 is 3 and byte 1 is (131 + 7) >> 1 = 69.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 1);
    return data;
}

unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(RegisterAX, ValuesRoundTripWithTypeAndRawBytesThroughAFreshObject) {
    std::vector<std::uint8_t> allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<std::uint8_t>(i);
    const std::uint32_t dword = 0xA1B2C3D4;
    // The test expects the DWORD's bytes stored lowest byte first.
    const std::vector<std::uint8_t> dwordBytes{0xD4, 0xC3, 0xB2, 0xA1};
    struct Case {
        std::string name;
        CRegisterAX::ValueType type;
        std::vector<std::uint8_t> data;
    };
    // Names with '=', '%', brackets, ';', a trailing space or no characters, and payloads holding
    // newline, CR, '=' or nothing, must all come back unchanged.
    const std::vector<Case> cases{
        {"AllBytes", CRegisterAX::REG_BINARY, allBytes},
        {"Settings", CRegisterAX::REG_BINARY, Bytes(16132, 7)},
        {"Empty", CRegisterAX::REG_BINARY, {}},
        {"Count", CRegisterAX::REG_DWORD, dwordBytes},
        {"Text", CRegisterAX::REG_SZ, {0xD6, 0xD0, 0xCE, 0xC4, 0x00}},
        {"Odd=Name %41 ", CRegisterAX::REG_BINARY, {1, 2, 3}},
        {"[Looks;Like]", CRegisterAX::REG_BINARY, {'\n', '\r', '='}},
        {"", CRegisterAX::REG_BINARY, {9}},
    };
    const std::string key = UniqueKey("RoundTrip");
    {
        CRegisterAX writer(key);
        for (const auto& c : cases)
            ASSERT_TRUE(writer.Write(c.name, c.type, c.data.data(), c.data.size())) << c.name;
        ASSERT_TRUE(writer.Write("Dword", CRegisterAX::REG_DWORD, &dword, sizeof dword));
    }
    // The writer has gone out of scope, so these reads go through a new object.
    CRegisterAX reader(key);
    for (const auto& c : cases) {
        const auto value = reader.Read(c.name);
        ASSERT_TRUE(value) << c.name;
        EXPECT_EQ(value->type, c.type) << c.name;
        EXPECT_EQ(value->data, c.data) << c.name;
    }
    // Writing the raw 32-bit value stores the same bytes as the Count case.
    EXPECT_EQ(reader.Read("Dword")->data, dwordBytes);
}

TEST(RegisterAX, ReadBinaryStopsAtTheCallersSize) {
    CRegisterAX key(UniqueKey("Partial"));
    const auto data = Bytes(100, 3);
    ASSERT_TRUE(key.Write("Blob", CRegisterAX::REG_BINARY, data.data(), data.size()));
    std::vector<std::uint8_t> small(10, 0xEE);
    // The return value is the number of bytes copied, capped at the caller's size. With a 200-byte
    // buffer only 100 are copied, and byte 100 keeps its 0xEE.
    EXPECT_EQ(key.ReadBinary("Blob", small.data(), small.size()), 10u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), data.begin()));
    std::vector<std::uint8_t> large(200, 0xEE);
    EXPECT_EQ(key.ReadBinary("Blob", large.data(), large.size()), 100u);
    EXPECT_EQ(large[100], 0xEE);
}

TEST(RegisterAX, MissingValuesReadAsMissing) {
    CRegisterAX key(UniqueKey("Missing"));
    std::uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_FALSE(key.Read("Nothing"));
    EXPECT_FALSE(key.ReadString("Nothing"));
    EXPECT_FALSE(key.Exists("Nothing"));
    EXPECT_EQ(key.ReadBinary("Nothing", buf, sizeof buf), 0u);
    // A missing value copies nothing and leaves the buffer as it was.
    EXPECT_EQ(buf[0], 1);
}

TEST(RegisterAX, StringsKeepTheirTerminatorAndOnlyStringsReadAsText) {
    CRegisterAX key(UniqueKey("Strings"));
    ASSERT_TRUE(key.WriteString("User", "admin"));
    EXPECT_EQ(key.ReadString("User"), "admin");
    // WriteString stores the terminating zero as part of the data, and ReadString refuses a value
    // of type REG_BINARY.
    EXPECT_EQ(key.Read("User")->data, (std::vector<std::uint8_t>{'a', 'd', 'm', 'i', 'n', 0}));
    ASSERT_TRUE(key.Write("Raw", CRegisterAX::REG_BINARY, "abc", 3));
    EXPECT_FALSE(key.ReadString("Raw"));
}

TEST(RegisterAX, OverwriteAndDeleteTouchOnlyTheNamedValue) {
    CRegisterAX key(UniqueKey("Delete"));
    ASSERT_TRUE(key.WriteString("Keep", "1"));
    ASSERT_TRUE(key.WriteString("Gone", "2"));
    ASSERT_TRUE(key.WriteString("gone", "3"));  // value names ignore case
    EXPECT_EQ(key.ReadString("GONE"), "3");
    EXPECT_TRUE(key.Delete("Gone"));
    EXPECT_FALSE(key.Exists("Gone"));
    EXPECT_TRUE(key.Delete("Gone"));  // deleting what is not there succeeds
    // A separate object on the same path proves Keep survived the deletes.
    EXPECT_EQ(CRegisterAX(key.KeyPath()).ReadString("Keep"), "1");
}

TEST(RegisterAX, KeyPathsCreateFoldersIgnoreCaseAndStayInsideTheRegistry) {
    const std::string leaf = UniqueKey("Case");
    CRegisterAX key(leaf);
    ASSERT_TRUE(key.WriteString("V", "x"));
    std::string lower = leaf;
    // Lowercasing the whole key path and the value name still reaches the same value.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(CRegisterAX(lower).ReadString("v"), "x");

    const fs::path registry = fs::weakly_canonical(vm::CProgramFolder::Registry());
    CRegisterAX escaping("..\\..\\Escape\\.\\Deep\\Key");
    ASSERT_TRUE(escaping.WriteString("V", "y"));
    // Both sides are resolved with weakly_canonical, so the prefix check compares real paths after
    // the ".." and "." segments.
    const fs::path file = fs::weakly_canonical(escaping.File());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(file.string().rfind(registry.string() + "/", 0), 0u) << file;
}

TEST(RegisterAX, FilesAreUserOnlyAndNoTemporaryFileIsLeft) {
    CRegisterAX key(UniqueKey("Mode"));
    ASSERT_TRUE(key.WriteString("Password", "secret"));
    ASSERT_TRUE(key.WriteString("Password", "secret2"));
    // The value file must be owner-only and its folder owner-only. Writing twice leaves no ".tmp-"
    // file behind.
    EXPECT_EQ(ModeOf(key.File()), 0600u);
    EXPECT_EQ(ModeOf(key.File().parent_path()), 0700u);
    for (const auto& entry : fs::directory_iterator(key.File().parent_path()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST(RegisterAX, ConcurrentWritersLoseNoValue) {
    const std::string path = UniqueKey("Threads");
    constexpr int kPerThread = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t)
        writers.emplace_back([&, t] {
            // Each thread uses its own object on the shared path and writes names the other never
            // uses. All 80 values must be readable afterwards, so no write may drop another's
            // earlier value.
            CRegisterAX key(path);
            for (int i = 0; i < kPerThread; ++i)
                key.WriteString("T" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i));
        });
    for (auto& w : writers) w.join();
    CRegisterAX key(path);
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(key.ReadString("T" + std::to_string(t) + "_" + std::to_string(i)),
                      std::to_string(i));
}

}  // namespace
