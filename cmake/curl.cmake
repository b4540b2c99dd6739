# CURL::libcurl. On macOS it is the system's own libcurl
# (/usr/lib/libcurl.4.dylib), which macOS's updates keep current, linked
# through the SDK's stub; no libcurl on the prefix path is looked at, since
# Homebrew's would bring its chain of Homebrew libraries into the bundle.
# Elsewhere it is the libcurl that find_package finds.
if(APPLE)
  # CMAKE_OSX_SYSROOT is a path, an SDK name, or (CMake 4) empty: the
  # compiler's default SDK, the one xcrun names.
  set(_sdk "${CMAKE_OSX_SYSROOT}")
  if(NOT IS_DIRECTORY "${_sdk}")
    set(_sdk_name "${CMAKE_OSX_SYSROOT}")
    if(NOT _sdk_name)
      set(_sdk_name macosx)
    endif()
    execute_process(COMMAND xcrun --sdk ${_sdk_name} --show-sdk-path
      OUTPUT_VARIABLE _sdk OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(_curl_stub "${_sdk}/usr/lib/libcurl.tbd")
  if(NOT EXISTS "${_sdk}/usr/include/curl/curl.h" OR NOT EXISTS "${_curl_stub}")
    message(FATAL_ERROR "macOS's libcurl is not in the SDK '${_sdk}' "
      "(usr/include/curl/curl.h and usr/lib/libcurl.tbd): install Xcode's command-line tools.")
  endif()
  # The headers come with the SDK the compiler uses; the stub names the
  # library macOS loads.
  add_library(CURL::libcurl UNKNOWN IMPORTED)
  set_target_properties(CURL::libcurl PROPERTIES IMPORTED_LOCATION "${_curl_stub}")
  message(STATUS "libcurl: macOS's own, through ${_curl_stub}")
else()
  find_package(CURL REQUIRED)
endif()
