#pragma once
#include <filesystem>

namespace vm::test {

// The temporary TAMVIEW_HOME of this test program (created by the test main, removed at exit).
std::filesystem::path TempHome();
// A fresh empty folder below TempHome(), unique per call.
std::filesystem::path FreshDir(const char* prefix);

}  // namespace vm::test
