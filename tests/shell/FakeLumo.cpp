// A stand-in cloud-storage library for the binding test: every function of the interface, each
// noting its call in a log the test reads through FakeLumo_Log. Built without
// LumoClient_Download_Data_Video (FAKE_LUMO_PARTIAL) it shows an incomplete library.
#include <string>

namespace {
std::string& Log() {
    static std::string log;
    return log;
}
int Note(const std::string& call) {
    Log() += call + ";";
    return 0;
}
}  // namespace

extern "C" {
const char* FakeLumo_Log() { return Log().c_str(); }
int LumoClient_Init(const char* folder, int reserved) {
    return Note("Init(" + std::string(folder) + "," + std::to_string(reserved) + ")");
}
int LumoClient_Fini() { return Note("Fini"); }
int LumoClient_Create(void** handle) {
    *handle = &Log();
    return Note("Create");
}
int LumoClient_Destroy(void*) { return Note("Destroy"); }
int LumoClient_Connect(void*, const char*, const char*, const char*, const char*) { return Note("Connect"); }
int LumoClient_IsConnect(void*) { return 1; }
int LumoClient_Disconnect(void*) { return Note("Disconnect"); }
int LumoClient_Query_Count_Event(void*, const char*, int*) { return 0; }
int LumoClient_Query_Data_Event(void*, const char*, const char*, int, int, int*, char**) { return 0; }
int LumoClient_Query_Count_Video(void*, const char*, int* count) {
    *count = 0;
    return 0;
}
int LumoClient_Query_Data_Video(void*, const char*, const char*, int, int, int*, char**) { return 0; }
int LumoClient_Download_Info_Video(void*, int, int, int*, int*, int*) { return 0; }
#ifndef FAKE_LUMO_PARTIAL
int LumoClient_Download_Data_Video(void*, int, int, int, int, int, int*, char**, int*) { return 0; }
#endif
int LumClient_Release_Data(void*, char*) { return 0; }
}
