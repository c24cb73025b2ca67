# Each case writes, opens and saves files of the data base's largest size with
# their fsync: beside other disk writers that takes longer than ten minutes.
set(TEST_TIMEOUT 1800)
