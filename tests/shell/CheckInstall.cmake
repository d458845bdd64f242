# Installs the dialog component into a scratch prefix and checks what a
# desktop needs: the program, its entry, the launcher the entry runs and the
# icons the entry names. Then starts the entry's command without a display:
# it must make the dialog's folder, say why no dialog opens and end with
# status 1, not crash.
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
file(STRINGS "${entry}" class_line REGEX "^StartupWMClass=")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" program "${exec_line}")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
if(NOT EXISTS "${PREFIX}/bin/${program}")
    message(FATAL_ERROR "the entry runs '${program}', which is not in ${PREFIX}/bin")
endif()
if(NOT EXISTS "${PREFIX}/bin/vantrel")
    message(FATAL_ERROR "no program at ${PREFIX}/bin/vantrel")
endif()
if(NOT class_line STREQUAL "StartupWMClass=${DESKTOP_ID}")
    message(FATAL_ERROR "the entry names the window class '${class_line}', expected ${DESKTOP_ID}")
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
file(GLOB readme "${PREFIX}/share/doc/*/README.md")
if(NOT readme)
    message(FATAL_ERROR "no README under ${PREFIX}/share/doc, where the help box points")
endif()

# The entry's command, as a desktop starts it, with the data folder given
# (XDG_DATA_HOME) and not (the default under HOME; a relative value counts
# as none). Each time the dialog's folder must be there afterwards.
set(home "${PREFIX}/home")
foreach(case "unset:${home}/.local/share/vantrel"
             "${PREFIX}/data:${PREFIX}/data/vantrel"
             "relative/data:${home}/.local/share/vantrel")
    string(REGEX REPLACE "^([^:]*):(.*)$" "\\1" data "${case}")
    string(REGEX REPLACE "^([^:]*):(.*)$" "\\2" folder "${case}")
    file(REMOVE_RECURSE "${home}" "${PREFIX}/data")
    file(MAKE_DIRECTORY "${home}")
    if(data STREQUAL "unset")
        set(data_setting --unset=XDG_DATA_HOME)
    else()
        set(data_setting "XDG_DATA_HOME=${data}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                            "HOME=${home}" ${data_setting} "${PREFIX}/bin/${program}"
                    WORKING_DIRECTORY "${home}"
                    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output
                    TIMEOUT 60)
    if(NOT result STREQUAL "1")
        message(FATAL_ERROR "without a display the program ended with '${result}', expected 1\n${errors}")
    endif()
    if(NOT errors MATCHES "DISPLAY")
        message(FATAL_ERROR "without a display the program did not say why:\n${errors}${output}")
    endif()
    if(NOT IS_DIRECTORY "${folder}")
        message(FATAL_ERROR "with XDG_DATA_HOME ${data} the launcher did not make ${folder}\n${errors}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
