# Cross-builds the client for 64-bit Windows with mingw-w64 (posix threads, the model Qt
# needs) against the SDK that scripts/windows/build-sdk makes. The SDK's folder comes from
# KAVLO_WINDOWS_SDK (cache or environment) or, failing both, from the script itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KAVLO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVLO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVLO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVLO_MINGW_TRIPLE}-windres)

if(NOT KAVLO_WINDOWS_SDK AND DEFINED ENV{KAVLO_WINDOWS_SDK})
  set(KAVLO_WINDOWS_SDK "$ENV{KAVLO_WINDOWS_SDK}")
endif()
if(NOT KAVLO_WINDOWS_SDK)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/build-sdk --print-prefix
    OUTPUT_VARIABLE KAVLO_WINDOWS_SDK OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT EXISTS "${KAVLO_WINDOWS_SDK}/kavlo-sdk.key")
  message(FATAL_ERROR "No Windows SDK at '${KAVLO_WINDOWS_SDK}': run scripts/windows/build-sdk first")
endif()
set(KAVLO_WINDOWS_SDK "${KAVLO_WINDOWS_SDK}" CACHE PATH "The SDK made by scripts/windows/build-sdk")
# try_compile projects read the toolchain again and need the same SDK.
set(ENV{KAVLO_WINDOWS_SDK} "${KAVLO_WINDOWS_SDK}")

set(CMAKE_FIND_ROOT_PATH /usr/${KAVLO_MINGW_TRIPLE} ${KAVLO_WINDOWS_SDK})
set(CMAKE_PREFIX_PATH ${KAVLO_WINDOWS_SDK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# moc, rcc and uic come from Debian's Qt of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Test executables run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-run)
