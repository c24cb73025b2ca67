# giflib decodes what the encoder wrote: an independent reader.
find_package(GIF REQUIRED)
target_link_libraries(${TEST_TARGET} PRIVATE GIF::GIF)
