# The station package on the PC comes from the test servers' generator.
include(${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cmake)
# The program itself is run on session buses of no use.
add_dependencies(${TEST_TARGET} NorviaManager)
# The program's window is looked for on its X display by the X server's own
# account.
target_link_libraries(${TEST_TARGET} PRIVATE xcb)
