/*
 * Checks CNamedMutex as a per-name lock that is exclusive between objects, can be locked again by
 * its owner, shows through Exists while held, and keeps its lock file in XDG_RUNTIME_DIR or,
 * failing that, a per-user path in /tmp. A lock held by a killed child process must be released.
 */
#include "client/platform/CNamedMutex.h"
#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vm::CNamedMutex;

TEST(NamedMutex, OneHolderAtATimeWithinTheProcess) {
    CNamedMutex first("TAMVIEW-single"), second("TAMVIEW-single"), other("TAMVIEW-other");
    // Exists reports a held lock, not a constructed object, so it is false until TryLock succeeds.
    EXPECT_FALSE(CNamedMutex::Exists("TAMVIEW-single"));
    ASSERT_TRUE(first.TryLock());
    EXPECT_TRUE(first.TryLock()) << "locking again while owning it succeeds";
    EXPECT_TRUE(CNamedMutex::Exists("TAMVIEW-single"));
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(other.TryLock()) << "names are independent";
    first.Unlock();
    EXPECT_FALSE(first.Owned());
    EXPECT_FALSE(CNamedMutex::Exists("TAMVIEW-single"));
    EXPECT_TRUE(second.TryLock());
}

TEST(NamedMutex, LockFileLivesInTheRuntimeFolderOrPerUserInTmp) {
    const std::string runtime = vm::test::FreshDir("runtime").string();
    const std::string inTmp = "/tmp/vistamon-" + std::to_string(getuid()) + "-x.lock";
    vm::test::ScopedEnv env;
    env.Set("XDG_RUNTIME_DIR", runtime);
    // A '/' in the name becomes '_' so the lock file stays in one folder.
    EXPECT_EQ(CNamedMutex::PathFor("a/b"), runtime + "/vistamon-a_b.lock");
    // A runtime folder that does not exist falls back to /tmp, just as an unset variable does.
    env.Set("XDG_RUNTIME_DIR", runtime + "/not-there");
    EXPECT_EQ(CNamedMutex::PathFor("x"), inTmp);
    env.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(CNamedMutex::PathFor("x"), inTmp);
}

TEST(NamedMutex, LockHeldByAChildProcessEndsWithTheChild) {
    const std::string name = "TAMVIEW-child-" + std::to_string(getpid());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        CNamedMutex mutex(name);
        const char ok = mutex.TryLock() ? 'y' : 'n';
        // The parent blocks on this one byte, so it tests only after the child holds the lock.
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (int i = 0; i < 600; ++i) sleep(1);  // killed long before
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(CNamedMutex::Exists(name));
    CNamedMutex mine(name);
    EXPECT_FALSE(mine.TryLock());

    // SIGKILL runs no destructor, so the release must come from the process ending. waitpid reaps
    // the child before Exists is checked.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(CNamedMutex::Exists(name));
    EXPECT_TRUE(mine.TryLock());
}

}  // namespace
