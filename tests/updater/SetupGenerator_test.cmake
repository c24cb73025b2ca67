# Runs the setup file's reader (tests/peers/read_setup.py) and diff through the
# update tests' program runner, and kills a generation at its flush
# (tests/support/KillAtFlush.h).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/KillAtFlush.cpp)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_compile_definitions(${TEST_TARGET} PRIVATE NORVIA_PYTHON3="${Python3_EXECUTABLE}")
