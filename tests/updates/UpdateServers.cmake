# Tests that talk to real update servers: nginx, the fault server, the list
# generator and the engine driver (tools/update_driver).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/UpdateServers.cpp)
add_dependencies(${TEST_TARGET} update_driver)
target_compile_definitions(${TEST_TARGET} PRIVATE UPDATE_DRIVER="$<TARGET_FILE:update_driver>")
