# The captcha worker and the purge at closing.

add_library(tavrel_test_url_cache STATIC support/url_cache.cpp)
target_include_directories(tavrel_test_url_cache PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavrel_test_url_cache PUBLIC wininet PRIVATE tavrel_warnings)

# The purge in this process, on the prefix's real URL cache.
tavrel_add_test(cookie_purge_test SOURCES cookie_purge_test.cpp LIBS tavrel_app tavrel_test_url_cache)
set_tests_properties(cookie_purge_test PROPERTIES RESOURCE_LOCK url_cache)

# The partner's whole road with tavrel.exe and the local test site.
tavrel_add_test(captcha_road_test SOURCES captcha_road_test.cpp
  LIBS tavrel_test_partner tavrel_test_support tavrel_test_url_cache TIMEOUT 300 FIXTURES site)
target_compile_definitions(captcha_road_test PRIVATE TAVREL_EXE="$<TARGET_FILE:tavrel>")
add_dependencies(captcha_road_test tavrel)
set_tests_properties(captcha_road_test PROPERTIES RESOURCE_LOCK "tavrel_main_window;url_cache;tavrel_site_log")

# The sample partner of the demo (scripts/demo).
add_executable(demo_partner partner/demo_partner.cpp)
target_link_libraries(demo_partner PRIVATE tavrel_warnings)
target_link_options(demo_partner PRIVATE -mconsole)
target_include_directories(demo_partner PRIVATE ${PROJECT_SOURCE_DIR})

# The captcha round trip against a minimal program doing the same work, with
# and without the browser, and the trip's stages: run by hand, not a test
# (tests/bench/run-captcha-bench.sh).
add_executable(captcha_round_trip_bench bench/captcha_round_trip_bench.cpp bench/captcha_baseline.cpp
  bench/hosted_browser.cpp)
target_link_libraries(captcha_round_trip_bench PRIVATE tavrel_bench_marks wininet ole32 oleaut32 uuid tavrel_warnings)
target_link_options(captcha_round_trip_bench PRIVATE -mconsole)
target_include_directories(captcha_round_trip_bench PRIVATE ${PROJECT_SOURCE_DIR})

# The program with the captcha round trip's stages marked in a block shared
# with the bench (tests/bench/stage_marks.h), for the bench only: its bound
# platform functions pass each call on through the seam and mark around it.
# The shipped tavrel.exe has no marks.
add_library(tavrel_bench_marks STATIC bench/stage_marks.cpp)
target_include_directories(tavrel_bench_marks PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavrel_bench_marks PRIVATE tavrel_warnings)
add_executable(tavrel_marked WIN32 ${PROJECT_SOURCE_DIR}/app/main.cpp bench/stage_mark_hooks.cpp)
target_link_libraries(tavrel_marked PRIVATE tavrel_app_seam tavrel_bench_marks tavrel_warnings)

# The captcha worker's busy flag in process; code.png goes beside the test
# executable, so it gets a directory of its own.
tavrel_add_test(captcha_worker_test SOURCES captcha_worker_test.cpp LIBS tavrel_app)
set_target_properties(captcha_worker_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/captcha_worker)
