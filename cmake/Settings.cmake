# Server settings and the pinned release digest. They are compiled in: the
# shipped programs read no configuration at run time.

set(VANTREL_MAKER_SERVER_BASE "https://firmware.vantrel.example" CACHE STRING
    "Scheme and host of the maker's download server (digest files and images)")
set(VANTREL_RELEASE_SERVER_BASE "https://github.com" CACHE STRING
    "Scheme and host of the code-hosting service that publishes the release archive")
set(VANTREL_MAKER_SITE_NAME "" CACHE STRING
    "Site name shown for the maker-server rows (default: host of VANTREL_MAKER_SERVER_BASE)")
set(VANTREL_RELEASE_SITE_NAME "" CACHE STRING
    "Site name shown for the release row (default: host of VANTREL_RELEASE_SERVER_BASE)")

# The maintainer pins the release image's digest with script/pin-release-digest,
# which writes config/release-image.md5; a value given with -D (even an empty
# one) overrides the file.
set(_vantrel_pinned_md5_file "${CMAKE_CURRENT_SOURCE_DIR}/config/release-image.md5")
set(_vantrel_pinned_md5 "")
if(EXISTS "${_vantrel_pinned_md5_file}")
    file(STRINGS "${_vantrel_pinned_md5_file}" _vantrel_pinned_lines REGEX "^[^#]")
    if(_vantrel_pinned_lines)
        list(GET _vantrel_pinned_lines 0 _vantrel_pinned_md5)
        string(STRIP "${_vantrel_pinned_md5}" _vantrel_pinned_md5)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vantrel_pinned_md5_file}")
endif()
if(NOT DEFINED CACHE{VANTREL_RELEASE_IMAGE_MD5})
    set(VANTREL_RELEASE_IMAGE_MD5 "${_vantrel_pinned_md5}" CACHE STRING
        "MD5 of the image inside the release archive (32 lowercase hex digits)")
    set(_VANTREL_RELEASE_IMAGE_MD5_FROM_FILE "${_vantrel_pinned_md5}" CACHE INTERNAL "")
elseif(DEFINED CACHE{_VANTREL_RELEASE_IMAGE_MD5_FROM_FILE}
       AND VANTREL_RELEASE_IMAGE_MD5 STREQUAL _VANTREL_RELEASE_IMAGE_MD5_FROM_FILE)
    # Still the file's value: a digest pinned later reaches this build tree too.
    set_property(CACHE VANTREL_RELEASE_IMAGE_MD5 PROPERTY VALUE "${_vantrel_pinned_md5}")
    set(_VANTREL_RELEASE_IMAGE_MD5_FROM_FILE "${_vantrel_pinned_md5}" CACHE INTERNAL "")
else()
    # Given with -D: that value stays, whatever the file says.
    unset(_VANTREL_RELEASE_IMAGE_MD5_FROM_FILE CACHE)
endif()

function(_vantrel_check_base name)
    set(value "${${name}}")
    if(NOT value MATCHES "^https?://[^/?#]+$")
        message(FATAL_ERROR
            "${name} is \"${value}\": it must be an http:// or https:// scheme and a host "
            "(with an optional port), without a path or a trailing slash.")
    endif()
endfunction()
_vantrel_check_base(VANTREL_MAKER_SERVER_BASE)
_vantrel_check_base(VANTREL_RELEASE_SERVER_BASE)

function(_vantrel_host_of base out)
    string(REGEX REPLACE "^https?://" "" host "${base}")
    string(REGEX REPLACE "^[^@]*@" "" host "${host}")
    string(REGEX REPLACE ":[0-9]+$" "" host "${host}")
    set(${out} "${host}" PARENT_SCOPE)
endfunction()

set(VANTREL_MAKER_SITE_NAME_EFFECTIVE "${VANTREL_MAKER_SITE_NAME}")
if(VANTREL_MAKER_SITE_NAME_EFFECTIVE STREQUAL "")
    _vantrel_host_of("${VANTREL_MAKER_SERVER_BASE}" VANTREL_MAKER_SITE_NAME_EFFECTIVE)
endif()
set(VANTREL_RELEASE_SITE_NAME_EFFECTIVE "${VANTREL_RELEASE_SITE_NAME}")
if(VANTREL_RELEASE_SITE_NAME_EFFECTIVE STREQUAL "")
    _vantrel_host_of("${VANTREL_RELEASE_SERVER_BASE}" VANTREL_RELEASE_SITE_NAME_EFFECTIVE)
endif()
foreach(_name IN ITEMS VANTREL_MAKER_SITE_NAME_EFFECTIVE VANTREL_RELEASE_SITE_NAME_EFFECTIVE)
    if(NOT "${${_name}}" MATCHES "^[A-Za-z0-9._-]+$")
        message(FATAL_ERROR "Site name \"${${_name}}\" must be a plain host name (letters, digits, '.', '-', '_').")
    endif()
endforeach()

if(NOT VANTREL_RELEASE_IMAGE_MD5 STREQUAL "" AND NOT VANTREL_RELEASE_IMAGE_MD5 MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR
        "VANTREL_RELEASE_IMAGE_MD5 is \"${VANTREL_RELEASE_IMAGE_MD5}\": it must be empty or "
        "32 lowercase hexadecimal characters.")
endif()
string(LENGTH "${VANTREL_RELEASE_IMAGE_MD5}" _vantrel_md5_len)
if(NOT _vantrel_md5_len EQUAL 0 AND NOT _vantrel_md5_len EQUAL 32)
    message(FATAL_ERROR
        "VANTREL_RELEASE_IMAGE_MD5 is \"${VANTREL_RELEASE_IMAGE_MD5}\": it must be empty or "
        "32 lowercase hexadecimal characters.")
endif()

message(STATUS "Maker server:   ${VANTREL_MAKER_SERVER_BASE} (shown as ${VANTREL_MAKER_SITE_NAME_EFFECTIVE})")
message(STATUS "Release server: ${VANTREL_RELEASE_SERVER_BASE} (shown as ${VANTREL_RELEASE_SITE_NAME_EFFECTIVE})")
if(VANTREL_RELEASE_IMAGE_MD5 STREQUAL "")
    message(WARNING
        "VANTREL_RELEASE_IMAGE_MD5 is empty: the release row (sharebrained/20190405) cannot "
        "be verified and will always fail to fetch. Run script/pin-release-digest once on a "
        "machine with internet access, or pass -DVANTREL_RELEASE_IMAGE_MD5=<digest>.")
else()
    message(STATUS "Release image MD5: ${VANTREL_RELEASE_IMAGE_MD5}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/ServerSettings.generated.h.in
               ${CMAKE_BINARY_DIR}/generated/vantrel/ServerSettings.generated.h @ONLY)
