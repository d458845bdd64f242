# Starts the program with ARGS ('|'-separated) on the test's display and
# checks that it ignores them: no usage or error text, no early end, the
# dialog simply stays open until the check ends it. The dialog has no way to
# be closed from here, so staying open for a few seconds is the pass.
if("$ENV{DISPLAY}" STREQUAL "" AND "$ENV{WAYLAND_DISPLAY}" STREQUAL "")
    message("no display: skipped (script/test runs the tests in xvfb-run)")
    return()
endif()
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${args}
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output
                TIMEOUT 5)
if(NOT result MATCHES "timeout")
    message(FATAL_ERROR "with '${ARGS}' the program ended ('${result}') instead of showing the dialog\n${errors}${output}")
endif()
foreach(text "Usage" "option" "parameter" "help" ${args})
    if(errors MATCHES "${text}" OR output MATCHES "${text}")
        message(FATAL_ERROR "with '${ARGS}' the program answered its command line ('${text}'):\n${errors}${output}")
    endif()
endforeach()
