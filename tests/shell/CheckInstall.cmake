# Installs the dialog component into a scratch prefix and checks what a
# desktop needs: the program, its entry and the icons the entry names. Then
# starts the installed program without a display: it must say so and end
# with status 1, not crash.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --component dialog
                        --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(entry "${PREFIX}/share/applications/${DESKTOP_ID}.desktop")
if(NOT EXISTS "${entry}")
    message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(STRINGS "${entry}" exec_line REGEX "^Exec=")
file(STRINGS "${entry}" icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec_line}")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
if(NOT EXISTS "${PREFIX}/bin/${program}")
    message(FATAL_ERROR "the entry runs '${program}', which is not in ${PREFIX}/bin")
endif()
foreach(size 16 24 32 48 256)
    set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${icon}.png")
    if(NOT EXISTS "${png}")
        message(FATAL_ERROR "icon '${icon}' missing at ${size}x${size}: ${png}")
    endif()
endforeach()
if(NOT EXISTS "${PREFIX}/share/icons/hicolor/scalable/apps/${icon}.svg")
    message(FATAL_ERROR "icon '${icon}' has no scalable version")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        "${PREFIX}/bin/${program}"
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output
                TIMEOUT 60)
if(NOT result STREQUAL "1")
    message(FATAL_ERROR "without a display the program ended with '${result}', expected 1\n${errors}")
endif()
if(NOT errors MATCHES "DISPLAY")
    message(FATAL_ERROR "without a display the program did not say why:\n${errors}${output}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
