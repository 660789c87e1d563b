# What `cmake --install` puts where, and the icon it installs.
include(${CMAKE_CURRENT_LIST_DIR}/Icon.cmake)
