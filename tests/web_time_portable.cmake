# The time stamp's arithmetic from fixed clock readings (natively and under Wine).
tavrel_add_test(timestamp_test SOURCES timestamp_test.cpp LIBS tavrel_web_text)
