# Fixtures built from source at build time:
#   *.asm  Z80 assembly (pasmo)           -> <name>.bin, and its symbols <name>.sym (--alocal)
#   *.s    6502 assembly (ca65 + ld65)    -> <name>.bin, linked with <name>.cfg or 6502.cfg,
#                                            and its labels <name>.lbl (-Ln) and <name>.dbg
#   *.bas  Spectrum BASIC text (zmakebas) -> <name>.tap
#   disk.d64: disk_boot and disk_part2 on a 1541 disk (cc1541)
set(FIXTURE_SRC ${CMAKE_CURRENT_LIST_DIR}/fixtures)
set(FIXTURE_OUT ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
file(MAKE_DIRECTORY ${FIXTURE_OUT})
find_program(PASMO pasmo REQUIRED)
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
find_program(ZMAKEBAS zmakebas REQUIRED)
find_program(CC1541 cc1541 REQUIRED)

set(FIXTURE_OUTPUTS)
file(GLOB Z80_FIXTURES CONFIGURE_DEPENDS ${FIXTURE_SRC}/*.asm)
foreach(src ${Z80_FIXTURES})
  get_filename_component(name ${src} NAME_WE)
  add_custom_command(OUTPUT ${FIXTURE_OUT}/${name}.bin
                     COMMAND ${PASMO} --alocal --bin ${src} ${FIXTURE_OUT}/${name}.bin
                             ${FIXTURE_OUT}/${name}.sym
                     BYPRODUCTS ${FIXTURE_OUT}/${name}.sym
                     DEPENDS ${src} WORKING_DIRECTORY ${FIXTURE_SRC} VERBATIM)
  list(APPEND FIXTURE_OUTPUTS ${FIXTURE_OUT}/${name}.bin)
endforeach()
file(GLOB M6502_FIXTURES CONFIGURE_DEPENDS ${FIXTURE_SRC}/*.s)
file(GLOB M6502_INCLUDES CONFIGURE_DEPENDS ${FIXTURE_SRC}/*.inc)
foreach(src ${M6502_FIXTURES})
  get_filename_component(name ${src} NAME_WE)
  set(cfg ${FIXTURE_SRC}/${name}.cfg)
  if(NOT EXISTS ${cfg})
    set(cfg ${FIXTURE_SRC}/6502.cfg)
  endif()
  add_custom_command(OUTPUT ${FIXTURE_OUT}/${name}.bin
                     COMMAND ${CA65} -g -I ${FIXTURE_SRC} -o ${FIXTURE_OUT}/${name}.o ${src}
                     COMMAND ${LD65} -C ${cfg} -o ${FIXTURE_OUT}/${name}.bin -Ln ${FIXTURE_OUT}/${name}.lbl
                             --dbgfile ${FIXTURE_OUT}/${name}.dbg ${FIXTURE_OUT}/${name}.o
                     BYPRODUCTS ${FIXTURE_OUT}/${name}.lbl ${FIXTURE_OUT}/${name}.dbg
                     DEPENDS ${src} ${cfg} ${M6502_INCLUDES} WORKING_DIRECTORY ${FIXTURE_SRC} VERBATIM)
  list(APPEND FIXTURE_OUTPUTS ${FIXTURE_OUT}/${name}.bin)
endforeach()
file(GLOB BASIC_FIXTURES CONFIGURE_DEPENDS ${FIXTURE_SRC}/*.bas)
foreach(src ${BASIC_FIXTURES})
  get_filename_component(name ${src} NAME_WE)
  add_custom_command(OUTPUT ${FIXTURE_OUT}/${name}.tap
                     COMMAND ${ZMAKEBAS} -a 10 -n ${name} -o ${FIXTURE_OUT}/${name}.tap ${src}
                     DEPENDS ${src} VERBATIM)
  list(APPEND FIXTURE_OUTPUTS ${FIXTURE_OUT}/${name}.tap)
endforeach()
# cc1541 turns lower-case names into the C64's capitals.
add_custom_command(OUTPUT ${FIXTURE_OUT}/disk.d64
                   COMMAND ${CMAKE_COMMAND} -E rm -f ${FIXTURE_OUT}/disk.d64
                   COMMAND ${CC1541} -q -n "tovrel disk" -i "tv 2a" -f boot -w ${FIXTURE_OUT}/disk_boot.bin
                           -f part2 -w ${FIXTURE_OUT}/disk_part2.bin ${FIXTURE_OUT}/disk.d64
                   DEPENDS ${FIXTURE_OUT}/disk_boot.bin ${FIXTURE_OUT}/disk_part2.bin VERBATIM)
list(APPEND FIXTURE_OUTPUTS ${FIXTURE_OUT}/disk.d64)
add_custom_target(fixtures DEPENDS ${FIXTURE_OUTPUTS})
