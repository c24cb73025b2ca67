# The two programs end to end: the stand-in main program (tools/main_standin)
# carries the built Updater; nginx serves the update.
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cpp)
add_dependencies(${TEST_TARGET} main_standin Updater)
target_compile_definitions(${TEST_TARGET} PRIVATE MAIN_STANDIN="$<TARGET_FILE:main_standin>")
