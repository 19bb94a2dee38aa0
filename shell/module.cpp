// The DLL's module object, its object map, the entry point and the exports
// the COM run time calls.
#include "shell/com_kit.h"
#include "shell/playlist_shell.h"

// Ties the DLL to COM through one shared object, g_module: process attach hands it the object map
// and the instance handle, both exports answer from it afterwards, and process detach ends it.
CComModule g_module;

// The all-null row ends the table: UpdateClasses walks it until pclsid is null.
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
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        g_module.Init(ObjectMap, hInstance, &LIBID_ZEMBROVASTLib);
        // DllMain acts on process attach and detach only, so thread notices are turned off.
        DisableThreadLibraryCalls(hInstance);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        g_module.Term();
    }
    return TRUE;
}

STDAPI DllCanUnloadNow() { return g_module.GetLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return g_module.GetClassObject(rclsid, riid, ppv);
}
