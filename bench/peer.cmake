# The peer comparison, peer_bench: our tip beside GNOME's totem-pl-parser on
# the same generated playlists, where that library is installed.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TOTEM_PLPARSER QUIET IMPORTED_TARGET totem-plparser)
endif()

if(TOTEM_PLPARSER_FOUND)
  add_executable(peer_bench "${CMAKE_CURRENT_LIST_DIR}/peer_bench.cpp" "${CMAKE_CURRENT_LIST_DIR}/bench_util.cpp")
  target_compile_definitions(peer_bench PRIVATE ZEMBROVAST_PEER_BENCH)
  target_link_libraries(peer_bench PRIVATE zembrovast_scratch)
  target_link_libraries(peer_bench PRIVATE zembrovast_playlist PkgConfig::TOTEM_PLPARSER)
else()
  message(STATUS "totem-plparser not found (libtotem-plparser-dev): no peer_bench")
endif()
