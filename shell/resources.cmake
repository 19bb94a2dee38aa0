# Registration and the module's resources: the registrar, the registry script,
# the type library built from Zembrovast.idl, the icon drawn at build time,
# the string table, the version block and the manifest.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

zembrovast_widl("${ZEMBROVAST_GENERATED_DIR}/Zembrovast.tlb" -t)

# The version block's numbers come from project() VERSION, as the packages' do.
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/version.h.in" "${ZEMBROVAST_GENERATED_DIR}/version.h" @ONLY)

add_custom_command(
  OUTPUT "${ZEMBROVAST_GENERATED_DIR}/Zembrovast.ico"
  COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/make_icon.py" "${ZEMBROVAST_GENERATED_DIR}/Zembrovast.ico"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/make_icon.py"
  COMMENT "Drawing Zembrovast.ico"
  VERBATIM)

target_sources(Zembrovast PRIVATE
  registration.cpp
  registrar.cpp
  registrar.h
  registry_access.h
  Zembrovast.rc
  "${ZEMBROVAST_GENERATED_DIR}/Zembrovast.tlb"
  "${ZEMBROVAST_GENERATED_DIR}/Zembrovast.ico")

# windres looks for the files the .rc names in its include directories.
set_source_files_properties(Zembrovast.rc PROPERTIES
  INCLUDE_DIRECTORIES "${CMAKE_CURRENT_SOURCE_DIR};${ZEMBROVAST_GENERATED_DIR}"
  OBJECT_DEPENDS "${ZEMBROVAST_GENERATED_DIR}/version.h;${CMAKE_CURRENT_SOURCE_DIR}/Zembrovast.rgs;${CMAKE_CURRENT_SOURCE_DIR}/Zembrovast.manifest;${ZEMBROVAST_GENERATED_DIR}/Zembrovast.tlb;${ZEMBROVAST_GENERATED_DIR}/Zembrovast.ico")
