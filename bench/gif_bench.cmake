find_package(GIF REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE GIF::GIF)
