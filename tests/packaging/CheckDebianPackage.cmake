# Makes the Debian package as a packager would (cpack -G DEB in the build
# tree), then: lintian finds no error and no warning; it holds the programs,
# their manual pages, the desktop files, the copyright file and the
# changelog; and its vantrel-cli runs and names the project's version.
foreach(tool cpack lintian dpkg-deb)
    find_program(_${tool} ${tool})
    if(NOT _${tool})
        message("skipped: no ${tool}")
        return()
    endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND ${_cpack} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB package "${SCRATCH}/*.deb")
if(NOT result EQUAL 0 OR NOT package)
    message(FATAL_ERROR "cpack -G DEB failed (${result}):\n${output}")
endif()

execute_process(COMMAND ${_lintian} --fail-on error,warning --tag-display-limit 0 "${package}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lintian objects to ${package} (${result}):\n${output}${errors}")
endif()

set(root "${SCRATCH}/root")
execute_process(COMMAND ${_dpkg-deb} -x "${package}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${package} failed: ${result}")
endif()
set(expected
    usr/bin/vantrel-cli
    usr/share/man/man1/vantrel-cli.1.gz
    usr/share/doc/vantrel/copyright
    usr/share/doc/vantrel/changelog.gz)
if(WITH_DIALOG)
    list(APPEND expected
        usr/bin/vantrel
        usr/share/man/man1/vantrel.1.gz
        usr/share/applications/io.github.vantrel.Vantrel.desktop
        usr/share/metainfo/io.github.vantrel.Vantrel.metainfo.xml
        usr/share/icons/hicolor/scalable/apps/io.github.vantrel.Vantrel.svg)
endif()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${root}/${path}")
        message(FATAL_ERROR "the package lacks /${path}")
    endif()
endforeach()

execute_process(COMMAND "${root}/usr/bin/vantrel-cli" --version
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 0 OR NOT output MATCHES "^vantrel-cli ${VERSION}\n")
    message(FATAL_ERROR "the packaged vantrel-cli --version ended with ${result}:\n${output}${errors}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
