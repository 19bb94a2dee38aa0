# The server's identity, stated once. The interface definition, the registry
# scripts and the resources are configured from it (shell/CMakeLists.txt);
# installer/make-packages reads these lines itself and hands them to the setup
# and the Windows Installer packages. Keep each to one line of the form
# set(ZEMBROVAST_NAME "text"), which is all make-packages reads.
# The tests keep their own copy (tests/shell/registration/server_names.h), so
# that a change here shows there as a failure.

# The type library and the infotip object's dual interface.
set(ZEMBROVAST_LIBID "08EBF2A2-871B-4DA2-85E0-28CD078B9CB4")
set(ZEMBROVAST_TYPELIB_NAME "Zembrovast 1.0 Type Library")
set(ZEMBROVAST_IID_PLAYLISTSHELL "CF6798F2-515A-4060-831F-2E480AFDBC84")

# The infotip object.
set(ZEMBROVAST_CLSID_PLAYLISTSHELL "B03B2BE9-ED70-4A4B-870A-5E5F5AE091DF")
set(ZEMBROVAST_PROGID_PLAYLISTSHELL "Zembrovast.PlaylistShell")
set(ZEMBROVAST_NAME_PLAYLISTSHELL "PlaylistShell Class")

# The property handlers, one a format.
set(ZEMBROVAST_CLSID_M3UPROPERTIES "B6055FD0-5D6F-44B6-8A35-4462BB989243")
set(ZEMBROVAST_PROGID_M3UPROPERTIES "Zembrovast.M3uProperties")
set(ZEMBROVAST_NAME_M3UPROPERTIES "M3uProperties Class")
set(ZEMBROVAST_CLSID_PLSPROPERTIES "0E0B2E60-5057-4092-9212-C7332D2A05BD")
set(ZEMBROVAST_PROGID_PLSPROPERTIES "Zembrovast.PlsProperties")
set(ZEMBROVAST_NAME_PLSPROPERTIES "PlsProperties Class")

# The Windows Installer packages' upgrade codes, one a scope; the setup asks
# for them to refuse installing beside a package of its own scope.
set(ZEMBROVAST_UPGRADE_CODE_MACHINE "5AC48F7F-6C44-4C5C-922F-9F7FD005A72C")
set(ZEMBROVAST_UPGRADE_CODE_USER "148820E1-E527-4A2B-98E8-FA64B5D49FB0")
