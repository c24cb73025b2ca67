# The main window lives outside the libraries that every test links; the
# two-process tests run the built program.
target_link_libraries(${TEST_TARGET} PRIVATE norvia_mainwindow)
add_dependencies(${TEST_TARGET} NorviaManager)
