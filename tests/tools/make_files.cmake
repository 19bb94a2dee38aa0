# Lays out the files the playlist-tip cases name, relative to WORK, including
# names outside every ANSI code page, which the repository does not carry.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${DATA}/mix.wpl" "${DATA}/titles.m3u8" DESTINATION "${WORK}")
file(COPY_FILE "${DATA}/mix.wpl" "${WORK}/-dash.wpl")
file(COPY_FILE "${DATA}/mix.wpl" "${WORK}/Ünïcødé Плейлист 東京.wpl")
file(COPY_FILE "${DATA}/titles.m3u8" "${WORK}/Плейлист ü 東京.m3u8")
file(COPY_FILE "${DATA}/cafe.pls" "${WORK}/Кафе 喫茶店.pls")
# A directory with a playlist's name: it has a tip, but no size line.
file(MAKE_DIRECTORY "${WORK}/folder.wpl")
