/*
 * Gives tests a home folder (TAMVIEW_HOME when set, else the system temporary folder) and makes
 * numbered empty folders below it.
 */
#include "tests/support/TempHome.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace vm::test {

std::filesystem::path TempHome() {
    const char* home = std::getenv("TAMVIEW_HOME");
    return home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

std::filesystem::path FreshDir(const char* prefix) {
    // One process-wide atomic counter, so calls with the same prefix get different folders even
    // from several threads; e.g. "cam" gives cam-0, then cam-1.
    static std::atomic<int> counter{0};
    auto dir = TempHome() / (std::string(prefix) + "-" + std::to_string(counter++));
    // Anything left under that name from an earlier run is cleared first, so the folder starts
    // empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace vm::test
