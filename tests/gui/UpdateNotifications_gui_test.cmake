# The station package on the PC comes from the test servers' generator.
include(${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cmake)
