// The DLL's module object, its object map, the entry point and the exports
// the COM run time calls.
#include "playlist/working_memory.h"
#include "shell/com_kit.h"
#include "shell/playlist_shell.h"
#include "shell/property_handler.h"
#include "shell/runtime_state.h"

// Ties the DLL to COM through one shared object, g_module: process attach hands it the object map
// and the instance handle, both exports answer from it afterwards, and process detach ends it.
CComModule g_module;

static ObjectMapEntry ObjectMap[] = {
    {
        &CLSID_PlaylistShell,
        &CPlaylistShell::UpdateRegistry,
        &CPlaylistShell::ClassFactoryCreatorClass::CreateInstance,
        &CPlaylistShell::CreatorClass::CreateInstance,
        nullptr,
        &CPlaylistShell::GetObjectDescription,
        &CPlaylistShell::GetCategoryMap,
        &CPlaylistShell::ObjectMain,
    },
    // The property handlers are registered for the machine alone, by
    // registration.cpp's own script, never per user.
    {
        &CLSID_M3uProperties,
        nullptr,
        &CM3uProperties::ClassFactoryCreatorClass::CreateInstance,
        &CM3uProperties::CreatorClass::CreateInstance,
        nullptr,
        &CM3uProperties::GetObjectDescription,
        &CM3uProperties::GetCategoryMap,
        &CM3uProperties::ObjectMain,
    },
    {
        &CLSID_PlsProperties,
        nullptr,
        &CPlsProperties::ClassFactoryCreatorClass::CreateInstance,
        &CPlsProperties::CreatorClass::CreateInstance,
        nullptr,
        &CPlsProperties::GetObjectDescription,
        &CPlsProperties::GetCategoryMap,
        &CPlsProperties::ObjectMain,
    },
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Thread notifications stay on: an exiting thread's exception state is freed
// with it.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
    switch (dwReason) {
        case DLL_PROCESS_ATTACH:
            if (!runtime_state::Attach()) return FALSE;
            g_module.Init(ObjectMap, hInstance, &LIBID_ZEMBROVASTLib);
            break;
        case DLL_THREAD_DETACH:
            runtime_state::ThreadDetach();
            break;
        case DLL_PROCESS_DETACH:
            g_module.Term();
            // Null for FreeLibrary (or a failed load); at process exit nothing
            // needs giving back.
            if (lpReserved == nullptr) {
                workmem::ReleaseKept();
                runtime_state::ReleaseOnUnload();
            }
            break;
        default:
            break;
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() { return g_module.GetLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return g_module.GetClassObject(rclsid, riid, ppv);
}
