# Included after project() by the ARM64 toolchain. zig builds libunwind with
# its functions marked dllexport, so a DLL that throws C++ exceptions would
# export 29 unwinder functions beside its own. A copy built from zig's own
# sources without that (zig-unwind/) comes first on every link line and so
# takes the place of zig's.
enable_language(ASM)
# Added before the project sets its warnings and definitions, which are not
# for this code.
add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/zig-unwind" "${CMAKE_BINARY_DIR}/zig-unwind")
link_libraries(zembrovast_unwind)
