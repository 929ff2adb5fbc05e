# The Windows release archive that `cpack` makes from a cross-build
# directory: vexlor.exe, README.txt and the manual as plain text,
# vexlor.txt, in one ZIP.

set(windows_texts)
foreach(text README.txt vexlor.txt)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${text}")
  if(text STREQUAL "README.txt")
    set(input "${PROJECT_SOURCE_DIR}/README.md")
    set(man "")
  else()
    set(input "${PROJECT_SOURCE_DIR}/man/vexlor.1")
    set(man 1)
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -D "INPUT=${input}" -D "OUTPUT=${output}"
            -D "MAN=${man}" -P "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
    VERBATIM)
  list(APPEND windows_texts "${output}")
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
# Made with the program, so that `cmake --install` finds them also after a
# build of the vexlor target alone.
add_dependencies(vexlor windows_texts)
install(FILES ${windows_texts} DESTINATION .)

set(CPACK_PACKAGE_NAME vexlor)
set(CPACK_PACKAGE_FILE_NAME "vexlor-${PROJECT_VERSION}-win64")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
