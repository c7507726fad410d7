# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the "posix" thread model,
# which std::thread, std::jthread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_chipfeed_mingw x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${_chipfeed_mingw}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${_chipfeed_mingw}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${_chipfeed_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_chipfeed_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine, through a script that tells a run Wine's loader spoiled at its exit
# from a failed one; the prefix comes from the environment (WINEPREFIX).
find_program(_chipfeed_wine NAMES wine64 wine)
if(_chipfeed_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${_chipfeed_wine}")
endif()
