# The two-process tests run the built program.
add_dependencies(${TEST_TARGET} NorviaManager)
# The window of the program it runs is looked for on an X display of its own.
target_link_libraries(${TEST_TARGET} PRIVATE xcb)
