# The garage logo is checked with a BMP reader of its own (tests/peers/read_bmp.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
target_compile_definitions(${TEST_TARGET} PRIVATE NORVIA_PYTHON3="${Python3_EXECUTABLE}")
