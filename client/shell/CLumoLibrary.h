#pragma once
// The cloud-storage client library "libRK_LumoClient.so", bound by name at start-up: fourteen
// functions looked up by name. Binding counts only when every one of them is found; otherwise the
// library is released again and cloud recording search is unavailable (start-up goes on).
// Texts passed to the library are 8-bit in the ANSI code page; each call returns 0 on success
// unless said otherwise.
#include <string>

namespace vm {

class CLumoLibrary {
public:
    static constexpr const char* kFileName = "libRK_LumoClient.so";

    using Handle = void*;
    using InitFn = int (*)(const char* programFolder, int reserved);
    using FiniFn = int (*)();
    using CreateFn = int (*)(Handle* client);  // success: 0 and a non-zero handle
    using HandleFn = int (*)(Handle client);   // Destroy, IsConnect (non-zero: connected), Disconnect
    using ConnectFn = int (*)(Handle client, const char* connection, const char* userName,
                              const char* password, const char* deviceId);
    using QueryCountFn = int (*)(Handle client, const char* filter, int* count);
    using QueryDataFn = int (*)(Handle client, const char* filter, const char* fields, int reserved,
                                int count, int* resultSize, char** resultData);
    using DownloadInfoFn = int (*)(Handle client, int time, int type, int* size, int* value1, int* value2);
    using DownloadDataFn = int (*)(Handle client, int value, int time, int type, int reserved, int size,
                                   int* outValue, char** data, int* dataLength);
    using ReleaseDataFn = int (*)(Handle client, char* data);

    struct Functions {
        InitFn init = nullptr;                       // LumoClient_Init
        FiniFn fini = nullptr;                       // LumoClient_Fini
        CreateFn create = nullptr;                   // LumoClient_Create
        HandleFn destroy = nullptr;                  // LumoClient_Destroy
        ConnectFn connect = nullptr;                 // LumoClient_Connect
        HandleFn isConnect = nullptr;                // LumoClient_IsConnect
        HandleFn disconnect = nullptr;               // LumoClient_Disconnect
        QueryCountFn queryCountEvent = nullptr;      // LumoClient_Query_Count_Event
        QueryDataFn queryDataEvent = nullptr;        // LumoClient_Query_Data_Event
        QueryCountFn queryCountVideo = nullptr;      // LumoClient_Query_Count_Video
        QueryDataFn queryDataVideo = nullptr;        // LumoClient_Query_Data_Video
        DownloadInfoFn downloadInfoVideo = nullptr;  // LumoClient_Download_Info_Video
        DownloadDataFn downloadDataVideo = nullptr;  // LumoClient_Download_Data_Video
        ReleaseDataFn releaseData = nullptr;         // LumClient_Release_Data
    };

    // The process's binding (made by the application object at start-up).
    static CLumoLibrary& Instance();

    // Opens `file` (default: kFileName from the library path, then beside the program) and binds
    // the fourteen functions. False when the library or any function is missing.
    bool Bind(const std::string& file = {});
    // Calls LumoClient_Init with the program folder and 0 when bound (once); true when it succeeded.
    bool Init(const std::string& programFolder);
    // Calls LumoClient_Fini when Init was called, then releases the library.
    void Release();

    bool IsBound() const { return handle_ != nullptr; }
    const Functions& Calls() const { return calls_; }

    CLumoLibrary() = default;
    ~CLumoLibrary();
    CLumoLibrary(const CLumoLibrary&) = delete;
    CLumoLibrary& operator=(const CLumoLibrary&) = delete;

private:
    void* handle_ = nullptr;
    bool initialised_ = false;
    Functions calls_;
};

}  // namespace vm
