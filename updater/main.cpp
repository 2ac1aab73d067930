// parloupdate: the companion updater. It shares no code with the client.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: parloupdate [CHECK-ADDRESS]\n"
                  "Asks the update server whether a different release exists and installs it.");
        return 0;
    }
    std::puts("parloupdate: update checks are not available in this build");
    return 0;
}
