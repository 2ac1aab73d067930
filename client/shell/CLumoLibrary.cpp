/*
 * Loads a cloud-storage shared library at runtime and resolves its entry points into a function
 * table held by one process-wide instance. Bind must succeed before Init. Release, which the
 * destructor also runs, undoes both and calls the library's finaliser only after an Init.
 */
#include "client/shell/CLumoLibrary.h"

#include <QCoreApplication>
#include <QDebug>

#include <dlfcn.h>

namespace vm {

namespace {

template <class Fn>
bool BindOne(void* library, const char* name, Fn& out) {
    // Casts the dlsym result to the member's pointer type; a missing symbol is logged by name.
    out = reinterpret_cast<Fn>(::dlsym(library, name));
    if (!out) qDebug("cloud-storage library: %s is missing", name);
    return out != nullptr;
}

void* OpenLibrary(const std::string& file) {
    // A given path is tried alone; otherwise the default name is tried via the loader's search
    // path, then beside the executable when a QCoreApplication exists.
    if (!file.empty()) return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (void* library = ::dlopen(CLumoLibrary::kFileName, RTLD_NOW | RTLD_LOCAL)) return library;
    if (!QCoreApplication::instance()) return nullptr;
    const std::string beside =
        QCoreApplication::applicationDirPath().toStdString() + "/" + CLumoLibrary::kFileName;
    return ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

CLumoLibrary& CLumoLibrary::Instance() {
    static CLumoLibrary library;
    return library;
}

CLumoLibrary::~CLumoLibrary() { Release(); }

bool CLumoLibrary::Bind(const std::string& file) {
    // Rebinding first drops any library already loaded, including its Init.
    Release();
    void* library = OpenLibrary(file);
    if (!library) return false;
    Functions f;
    bool all = true;
    // Putting && all after the call looks up every symbol and logs each missing one, instead of
    // stopping at the first.
    all = BindOne(library, "LumoClient_Init", f.init) && all;
    all = BindOne(library, "LumoClient_Fini", f.fini) && all;
    all = BindOne(library, "LumoClient_Create", f.create) && all;
    all = BindOne(library, "LumoClient_Destroy", f.destroy) && all;
    all = BindOne(library, "LumoClient_Connect", f.connect) && all;
    all = BindOne(library, "LumoClient_IsConnect", f.isConnect) && all;
    all = BindOne(library, "LumoClient_Disconnect", f.disconnect) && all;
    all = BindOne(library, "LumoClient_Query_Count_Event", f.queryCountEvent) && all;
    all = BindOne(library, "LumoClient_Query_Data_Event", f.queryDataEvent) && all;
    all = BindOne(library, "LumoClient_Query_Count_Video", f.queryCountVideo) && all;
    all = BindOne(library, "LumoClient_Query_Data_Video", f.queryDataVideo) && all;
    all = BindOne(library, "LumoClient_Download_Info_Video", f.downloadInfoVideo) && all;
    all = BindOne(library, "LumoClient_Download_Data_Video", f.downloadDataVideo) && all;
    all = BindOne(library, "LumClient_Release_Data", f.releaseData) && all;
    // A partial binding is rejected: the library is closed and the handle stays null.
    if (!all) {
        ::dlclose(library);
        return false;
    }
    handle_ = library;
    calls_ = f;
    return true;
}

bool CLumoLibrary::Init(const std::string& programFolder) {
    // Init runs at most once per binding, and only after a successful Bind.
    if (!handle_ || initialised_) return false;
    initialised_ = true;  // the clean-up at exit pairs with the call, whatever it answered
    return calls_.init(programFolder.c_str(), 0) == 0;
}

void CLumoLibrary::Release() {
    if (!handle_) return;
    // fini runs before dlclose because the function pointers point into the library.
    if (initialised_) calls_.fini();
    initialised_ = false;
    ::dlclose(handle_);
    handle_ = nullptr;
    calls_ = {};
}

}  // namespace vm
