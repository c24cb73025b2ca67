# The update benchmarks serve their trees with the tests' nginx harness.
target_sources(${BENCH_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/updates/UpdateServers.cpp ${CMAKE_SOURCE_DIR}/tests/support/TempDir.cpp)
