# Tests of this area are added here.
# The delay that keeps messages flowing, and letting pending messages run.
# Makes a message-only window: needs an X display (DISPLAY).
tavrel_add_test(pumping_delay_test SOURCES pumping_delay_test.cpp process_events_test.cpp LIBS tavrel_web TIMEOUT 90)
# The stamp for now, from the local clock.
tavrel_add_test(timestamp_clock_test SOURCES timestamp_clock_test.cpp LIBS tavrel_web)
# The URL-cache listing, on the cache of a Wine prefix of its own, so that
# no other test's requests or purges reach the cache while it is emptied.
tavrel_add_test(url_cache_listing_test SOURCES url_cache_listing_test.cpp LIBS tavrel_web wininet ws2_32)
set_property(TEST url_cache_listing_test APPEND PROPERTY ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-urlcache")
# The entry buffer's text read stays within its max: guard bytes behind every heap block.
tavrel_add_test(read_text_bound_test SOURCES read_text_bound_test.cpp LIBS tavrel_web)
