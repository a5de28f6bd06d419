# Tests of this area are added here.
tavrel_add_test(url_parts_test SOURCES url_parts_test.cpp LIBS tavrel_web_text)
tavrel_add_test(cookie_merge_test SOURCES cookie_merge_test.cpp LIBS tavrel_web_text)

if(NOT WIN32)
  # A timing program, not a test: run it by hand from the native build.
  add_executable(cookie_merge_bench bench/cookie_merge_bench.cpp)
  target_link_libraries(cookie_merge_bench PRIVATE tavrel_web_text tavrel_warnings)
  target_include_directories(cookie_merge_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
