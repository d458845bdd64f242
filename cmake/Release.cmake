# The release facts every shipped file takes from one place: the version from
# project(), its date from the newest CHANGELOG.md entry and the copyright line
# from LICENSE. A version bump without its changelog entry stops here, so the
# package, the AppStream release and --version cannot disagree.

set(_vantrel_changelog "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
set(_vantrel_license "${PROJECT_SOURCE_DIR}/LICENSE")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vantrel_changelog}" "${_vantrel_license}")

file(STRINGS "${_vantrel_changelog}" _vantrel_headings REGEX "^## ")
list(LENGTH _vantrel_headings _vantrel_heading_count)
if(_vantrel_heading_count EQUAL 0)
    message(FATAL_ERROR "CHANGELOG.md has no release heading (## VERSION - YYYY-MM-DD).")
endif()
list(GET _vantrel_headings 0 _vantrel_newest)
if(NOT _vantrel_newest MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md's newest heading \"${_vantrel_newest}\" is not \"## VERSION - YYYY-MM-DD\".")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR
        "CHANGELOG.md's newest entry is ${CMAKE_MATCH_1}, but project() says ${PROJECT_VERSION}: "
        "add a \"## ${PROJECT_VERSION} - YYYY-MM-DD\" entry on top.")
endif()
set(VANTREL_RELEASE_DATE "${CMAKE_MATCH_2}")

file(STRINGS "${_vantrel_license}" VANTREL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT VANTREL_COPYRIGHT MATCHES "^Copyright \\(c\\) (.+)$")
    message(FATAL_ERROR "LICENSE has no \"Copyright (c) YEAR HOLDER\" line.")
endif()
set(VANTREL_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")  # "2026 the Vantrel developers"

message(STATUS "Vantrel ${PROJECT_VERSION} of ${VANTREL_RELEASE_DATE}")
