# Writes OUT with the digest of the ARM64 DLL (or "absent"), touching it only
# when that changes: the packages depend on OUT, so they are made again when
# the ARM64 build changes or comes or goes, and not on every build.
if(EXISTS "${DLL}")
  file(SHA256 "${DLL}" state)
else()
  set(state "absent")
endif()
file(WRITE "${OUT}.new" "${state}\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
