# Runs script/run without a display. It must say so and stop before it
# installs or builds anything: the build folder it would use stays absent.
set(build_dir "${SCRATCH}/build-never-made")
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        "VANTREL_BUILD_DIR=${build_dir}" "${SOURCE_DIR}/script/run"
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output
                TIMEOUT 60)
if(NOT result STREQUAL "1")
    message(FATAL_ERROR "without a display script/run ended with '${result}', expected 1\n${errors}${output}")
endif()
if(NOT errors MATCHES "no display")
    message(FATAL_ERROR "without a display script/run did not say why:\n${errors}${output}")
endif()
if(EXISTS "${build_dir}")
    message(FATAL_ERROR "script/run started a build before it checked for a display")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
