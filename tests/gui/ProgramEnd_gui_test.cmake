# The update that stalls comes from the test servers (the fault server).
include(${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cmake)
