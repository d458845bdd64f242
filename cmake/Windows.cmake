# The Windows build (script/build-windows, with cmake/mingw-w64.cmake): the
# Windows files of each platform pair, digests through CNG, and the static
# libcurl's own needs, which FindCURL does not know.
set(VANTREL_PLATFORM Windows)
set(VANTREL_DIGEST Windows)
set(VANTREL_DIGEST_LIBRARIES bcrypt)
# The per-user folders come from the Known Folders API.
link_libraries(shell32 ole32)

set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt advapi32)
# Windows headers without their min and max macros.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# The static libhackrf runs its event thread on the posix runtime's threads.
set_property(TARGET PkgConfig::HACKRF APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads)
