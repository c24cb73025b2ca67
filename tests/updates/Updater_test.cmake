# Kills a launch at the flush of the updater it writes out
# (tests/support/KillAtFlush.h).
target_sources(${TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/KillAtFlush.cpp)
