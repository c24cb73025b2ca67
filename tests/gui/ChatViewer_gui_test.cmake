# The growth test shows every hostile page twice at the reply cap's size in the
# sanitized build: beside a loaded machine that takes longer than ten minutes.
set(TEST_TIMEOUT 1800)
