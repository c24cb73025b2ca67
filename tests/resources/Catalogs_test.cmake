# The template of the texts the sources mark, written anew whenever the test is built.
add_dependencies(${TEST_TARGET} pot)
target_compile_definitions(${TEST_TARGET} PRIVATE NORVIA_POT="${CMAKE_BINARY_DIR}/resources/po/norvia.pot")
