# The station package on the PC comes from the test servers' generator.
include(${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cmake)
# The program itself is run on session buses of no use.
add_dependencies(${TEST_TARGET} NorviaManager)
