# Kills a write of the logo at its flush (tests/support/KillAtFlush.h).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/KillAtFlush.cpp)
