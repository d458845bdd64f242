# Configures the project with one setting and expects configuring to stop
# with a message that names it.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DSETTING=NAME=VALUE -DEXPECT=regex -P this
foreach(var SOURCE_DIR BINARY_DIR SETTING EXPECT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} not given")
    endif()
endforeach()

file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" "-D${SETTING}"
            -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_SHELL=OFF -DVANTREL_BUILD_CLI=OFF
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
file(REMOVE_RECURSE "${BINARY_DIR}")

if(result EQUAL 0)
    message(FATAL_ERROR "configuring with ${SETTING} succeeded:\n${output}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "configuring with ${SETTING} failed without the message \"${EXPECT}\":\n${output}")
endif()
message(STATUS "refused as expected: ${SETTING}")
