# The HTTP request, against the local test site (tests/site).

# The site's forward proxy, started beside the booking and landing hosts.
set(TAVREL_TEST_PROXY "127.0.0.1:18080" CACHE STRING "Loopback host:port of the test site's forward proxy")

# Reads and resets the site's request log over plain Winsock; shared by the
# tests that talk to the site.
add_library(tavrel_test_support STATIC support/test_site.cpp)
target_include_directories(tavrel_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(tavrel_test_support PUBLIC
  TAVREL_BOOKING_HOST="${TAVREL_BOOKING_HOST}"
  TAVREL_LANDING_HOST="${TAVREL_LANDING_HOST}"
  TAVREL_TEST_PROXY="${TAVREL_TEST_PROXY}")
target_link_libraries(tavrel_test_support PUBLIC ws2_32 PRIVATE tavrel_warnings)

# The site runs for the tests that name FIXTURES site.
set(TAVREL_SITE_STATE ${CMAKE_BINARY_DIR}/test-site)
add_test(NAME site_start COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/site/site-ctl start
  ${TAVREL_BOOKING_HOST} ${TAVREL_LANDING_HOST} ${TAVREL_SITE_STATE} ${TAVREL_TEST_PROXY})
set_tests_properties(site_start PROPERTIES FIXTURES_SETUP site TIMEOUT 30)
add_test(NAME site_stop COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/site/site-ctl stop ${TAVREL_SITE_STATE})
set_tests_properties(site_stop PROPERTIES FIXTURES_CLEANUP site TIMEOUT 30)

# The site keeps one request log: tests that reset it and read it back take
# the lock tavrel_site_log, so that a parallel run cannot mix their logs.
tavrel_add_test(web_request_test SOURCES web_request_test.cpp LIBS tavrel_web tavrel_test_support
  TIMEOUT 180 FIXTURES site)
set_tests_properties(web_request_test PROPERTIES RESOURCE_LOCK "tavrel_site_log;url_cache")

# Reading a large body through the request against a bare read loop: run by
# hand (tests/bench), not a test.
add_executable(web_request_bench bench/web_request_bench.cpp)
target_link_libraries(web_request_bench PRIVATE tavrel_web tavrel_test_support psapi tavrel_warnings)
target_link_options(web_request_bench PRIVATE -mconsole)

# The request's calls into the internet library, answered in the test itself
# through the platform seam: no site needed.
tavrel_add_test(web_request_calls_test SOURCES web_request_calls_test.cpp LIBS tavrel_web)
