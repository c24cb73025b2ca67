# The window runs against nginx and the fault server, with the stand-in main
# program (tools/main_standin) at the other end of the process link.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cpp)
add_dependencies(${TEST_TARGET} main_standin)
target_compile_definitions(${TEST_TARGET} PRIVATE MAIN_STANDIN="$<TARGET_FILE:main_standin>")
# The start-up tests run the built updater on an X display of their own and
# look for its window by the X server's own account.
add_dependencies(${TEST_TARGET} Updater)
target_link_libraries(${TEST_TARGET} PRIVATE xcb)
