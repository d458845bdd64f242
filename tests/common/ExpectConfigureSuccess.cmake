# Configures the project with some settings and expects it to succeed, with
# a message in its output and a text in the generated settings header.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DSETTINGS=A=1;B=2 -DEXPECT=regex
#         -DHEADER_EXPECT=regex -P this
foreach(var SOURCE_DIR BINARY_DIR SETTINGS EXPECT HEADER_EXPECT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} not given")
    endif()
endforeach()

set(args)
foreach(setting IN LISTS SETTINGS)
    list(APPEND args "-D${setting}")
endforeach()

file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" ${args}
            -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_SHELL=OFF -DVANTREL_BUILD_CLI=OFF
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
set(header "${BINARY_DIR}/generated/vantrel/ServerSettings.generated.h")
set(header_text "")
if(EXISTS "${header}")
    file(READ "${header}" header_text)
endif()
file(REMOVE_RECURSE "${BINARY_DIR}")

if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring with ${SETTINGS} failed:\n${output}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "configuring with ${SETTINGS} did not say \"${EXPECT}\":\n${output}")
endif()
if(NOT header_text MATCHES "${HEADER_EXPECT}")
    message(FATAL_ERROR "the settings header lacks \"${HEADER_EXPECT}\":\n${header_text}")
endif()
