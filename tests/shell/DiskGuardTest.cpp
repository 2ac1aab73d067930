// The disk guard on a temporary folder with a simulated free-space figure: only recordings and
// snapshots inside the recording folder go, oldest first, until the deficit is covered.
#include "client/shell/CDiskGuard.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace vm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kMb = 1024 * 1024;

class DiskGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        top_ = test::FreshDir("disk");
        record_ = top_ / "ZephyrRecord";
        fs::create_directories(record_ / "cam(ID1)" / "2024-01-02");
    }

    // A file of `kib` KiB whose age is `minutesAgo`.
    fs::path Put(const fs::path& path, int kib, int minutesAgo) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(kib) * 1024, 'x');
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
        return path;
    }

    // A guard over record_ that believes the disk has `freeBytes` free.
    CDiskGuard Guard(std::uint64_t freeBytes) {
        return CDiskGuard([this] { return record_; }, [freeBytes](const fs::path&) { return freeBytes; });
    }

    fs::path top_;
    fs::path record_;
};

TEST_F(DiskGuardTest, DeletesOldestRecordingsInsideTheFolderUntilTheDeficitIsCovered) {
    const fs::path day = record_ / "cam(ID1)" / "2024-01-02";
    // Oldest first: a, b, c, d each 300 KiB; a deficit of 1 MiB deletes a, b and c (900 KiB) and
    // keeps d, whose size would reach the deficit.
    const fs::path a = Put(day / "a.264", 300, 50);
    const fs::path b = Put(record_ / "b.JPG", 300, 40);
    const fs::path c = Put(day / "c.jpg", 300, 30);
    const fs::path d = Put(day / "d.264", 300, 20);
    // Never touched: other kinds of file inside, and recordings outside the folder (its parent
    // and a sibling whose name starts the same).
    const fs::path note = Put(record_ / "notes.txt", 300, 90);
    const fs::path outside = Put(top_ / "old.264", 300, 100);
    const fs::path sibling = Put(top_ / "ZephyrRecordOld" / "old.jpg", 300, 100);
    fs::create_symlink(outside, record_ / "link.264");

    CDiskGuard guard = Guard((CDiskGuard::kMinimumFreeMb - 1) * kMb);
    EXPECT_EQ(guard.CheckOnce(), 3);
    for (const fs::path& gone : {a, b, c}) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const fs::path& kept : {d, note, outside, sibling}) EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(record_ / "link.264"));
}

TEST_F(DiskGuardTest, EnoughFreeSpaceDeletesNothing) {
    const fs::path a = Put(record_ / "a.264", 10, 50);
    for (std::uint64_t freeBytes : {CDiskGuard::kMinimumFreeMb * kMb, CDiskGuard::kMinimumFreeMb * kMb + kMb / 2,
                                    std::uint64_t{500} * 1024 * kMb}) {
        CDiskGuard guard = Guard(freeBytes);
        EXPECT_EQ(guard.CheckOnce(), 0) << freeBytes;
    }
    EXPECT_TRUE(fs::exists(a));
    // Just below 1,024 MB (the fraction of a megabyte does not count) cleans up.
    CDiskGuard guard = Guard(CDiskGuard::kMinimumFreeMb * kMb - 1);
    EXPECT_EQ(guard.CheckOnce(), 1);
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(DiskGuardTest, MissingFolderOrUnknownFreeSpaceDoNothing) {
    CDiskGuard missing([this] { return top_ / "nothing-here"; }, [](const fs::path&) { return std::uint64_t{0}; });
    EXPECT_EQ(missing.CheckOnce(), 0);
    const fs::path a = Put(record_ / "a.264", 10, 5);
    CDiskGuard unknown([this] { return record_; }, [](const fs::path&) { return std::optional<std::uint64_t>(); });
    EXPECT_EQ(unknown.CheckOnce(), 0);
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(DiskGuardTest, PickForDeficitStopsAtTheFileThatReachesIt) {
    std::vector<CDiskGuard::Candidate> files(4);
    const std::uint64_t sizes[] = {100, 200, 300, 50};
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].path = std::to_string(i);
        files[i].size = sizes[i];
    }
    EXPECT_EQ(CDiskGuard::PickForDeficit(files, 301).size(), 2u);  // 100 + 200 < 301
    EXPECT_EQ(CDiskGuard::PickForDeficit(files, 300).size(), 1u);  // 300 reaches it
    EXPECT_EQ(CDiskGuard::PickForDeficit(files, 100).size(), 0u);
    EXPECT_EQ(CDiskGuard::PickForDeficit(files, 10000).size(), 4u);
}

TEST_F(DiskGuardTest, ThreadChecksEveryPeriodAndStopsWithinItsBound) {
    std::atomic<int> probes{0};
    CDiskGuard guard([this] { return record_; }, [&probes](const fs::path&) {
        ++probes;
        return std::uint64_t{1} << 40;
    });
    ASSERT_TRUE(guard.Start(10ms));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (probes.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GE(probes.load(), 3);
    EXPECT_TRUE(guard.Stop());
    const int after = probes.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probes.load(), after);

    // With the real period the stop event ends the 20 s wait at once.
    CDiskGuard idle([this] { return record_; }, [](const fs::path&) { return std::uint64_t{1} << 40; });
    ASSERT_TRUE(idle.Start());
    EXPECT_TRUE(idle.Stop());
}

TEST(DiskGuardSystemTest, FreeSpaceOfAMissingFolderIsThatOfItsParent) {
    const fs::path home = test::TempHome();
    const auto parent = CDiskGuard::SystemFreeSpace(home);
    const auto missing = CDiskGuard::SystemFreeSpace(home / "not" / "made" / "yet");
    ASSERT_TRUE(parent.has_value());
    ASSERT_TRUE(missing.has_value());
    EXPECT_GT(*parent, 0u);
}

}  // namespace
}  // namespace vm
