# The ROM database beside the programs: a Game.DB describing our own images in assets/, built
# with `kaplor-cli db build` from the assembled images (hardware fields from their headers, titles
# from their file names).
set(KAPLOR_GAME_DB ${CMAKE_BINARY_DIR}/Game.DB)
add_custom_command(OUTPUT ${KAPLOR_GAME_DB}
  COMMAND kaplor-cli db build ${KAPLOR_ASSET_DIR} ${KAPLOR_GAME_DB}
  DEPENDS kaplor-cli ${KAPLOR_ASSET_FILES}
  COMMENT "Building Game.DB")
add_custom_target(kaplor_game_db ALL DEPENDS ${KAPLOR_GAME_DB})
add_dependencies(kaplor_game_db kaplor_assets)
