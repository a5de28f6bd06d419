# Tests of this area are added here.
# The delay that keeps messages flowing, and letting pending messages run.
# Makes a message-only window: needs an X display (DISPLAY).
tavrel_add_test(pumping_delay_test SOURCES pumping_delay_test.cpp process_events_test.cpp LIBS tavrel_web TIMEOUT 90)
# The stamp for now, from the local clock.
tavrel_add_test(timestamp_clock_test SOURCES timestamp_clock_test.cpp LIBS tavrel_web)
