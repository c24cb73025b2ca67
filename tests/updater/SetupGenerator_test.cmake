# Runs the setup file's reader (tests/peers/read_setup.py) and diff through the
# update tests' program runner, and kills a generation at its flush
# (tests/support/KillAtFlush.h).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cpp
               ${CMAKE_SOURCE_DIR}/tests/support/KillAtFlush.cpp)
