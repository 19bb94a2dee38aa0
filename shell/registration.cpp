// Registration entry points. Registration lands with the registrar; until
// then both report that they are not implemented.
#include <windows.h>

STDAPI DllRegisterServer() { return E_NOTIMPL; }
STDAPI DllUnregisterServer() { return E_NOTIMPL; }
