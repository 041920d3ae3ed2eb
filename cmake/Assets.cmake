# Our own 6502 programs under assets/ are assembled with ca65/ld65 at build time.
# Each assets/NAME.s (with assets/NAME.cfg as its linker configuration) becomes
# ${KAPLOR_ASSET_DIR}/NAME.nes.
find_program(CA65 ca65)
find_program(LD65 ld65)
set(KAPLOR_ASSET_DIR ${CMAKE_BINARY_DIR}/assets)
file(MAKE_DIRECTORY ${KAPLOR_ASSET_DIR})
set(KAPLOR_ASSET_FILES)
if(CA65 AND LD65)
  file(GLOB asset_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*.s)
  foreach(src ${asset_sources})
    get_filename_component(name ${src} NAME_WE)
    set(obj ${KAPLOR_ASSET_DIR}/${name}.o)
    set(out ${KAPLOR_ASSET_DIR}/${name}.nes)
    set(cfg ${CMAKE_SOURCE_DIR}/assets/${name}.cfg)
    file(GLOB incs ${CMAKE_SOURCE_DIR}/assets/*.inc ${CMAKE_SOURCE_DIR}/assets/*.chr)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CA65} -I ${CMAKE_SOURCE_DIR}/assets -o ${obj} ${src}
      COMMAND ${LD65} -C ${cfg} -o ${out} ${obj}
      DEPENDS ${src} ${cfg} ${incs}
      COMMENT "Assembling ${name}.nes")
    list(APPEND KAPLOR_ASSET_FILES ${out})
  endforeach()
endif()
add_custom_target(kaplor_assets ALL DEPENDS ${KAPLOR_ASSET_FILES})
