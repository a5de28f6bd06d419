# Tests of this area are added here.

# The partner's side of the protocol, played inside a test process.
add_library(tavrel_test_partner STATIC support/partner.cpp)
target_include_directories(tavrel_test_partner PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavrel_test_partner PRIVATE tavrel_warnings)

# The program with a test hook that drives the browser's event sink from
# inside (the shipped tavrel.exe has no such hook).
add_executable(tavrel_probe WIN32 ${PROJECT_SOURCE_DIR}/app/main.cpp support/browser_probe.cpp support/tear_down_watch.cpp)
target_link_libraries(tavrel_probe PRIVATE tavrel_app tavrel_warnings)

# The partner protocol's routines in process; config.ini goes beside the
# test executable, so it gets a directory of its own.
tavrel_add_test(partner_protocol_test SOURCES partner_protocol_test.cpp LIBS tavrel_app tavrel_test_partner)
set_target_properties(partner_protocol_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/partner_protocol)
# Another copy of the program's main window, in a process of its own.
add_executable(other_copy_window other_copy_window_main.cpp)
target_link_libraries(other_copy_window PRIVATE tavrel_warnings)
target_compile_definitions(partner_protocol_test PRIVATE TAVREL_OTHER_COPY_EXE="$<TARGET_FILE:other_copy_window>")
add_dependencies(partner_protocol_test other_copy_window)
# Tests that look up the main window by class and caption run one at a time.
set_tests_properties(partner_protocol_test PROPERTIES RESOURCE_LOCK "tavrel_main_window;url_cache")

# The program end to end.
tavrel_add_test(window_test SOURCES window_test.cpp LIBS tavrel_test_partner tavrel_test_support
  TIMEOUT 300 FIXTURES site)
target_compile_definitions(window_test PRIVATE TAVREL_EXE="$<TARGET_FILE:tavrel>")
add_dependencies(window_test tavrel)
set_tests_properties(window_test PROPERTIES RESOURCE_LOCK "tavrel_main_window;url_cache;tavrel_site_log")

# The window layer in process. Wine's heap checking fills freed blocks, so a
# handler that closes its window shows any use of the freed form or unit.
tavrel_add_test(form_test SOURCES form_test.cpp support/recorded_browser_control.cpp LIBS tavrel_runtime)
set_property(TEST form_test APPEND PROPERTY ENVIRONMENT "WINEDEBUG=-all,warn+heap")
set_tests_properties(form_test PROPERTIES FAIL_REGULAR_EXPRESSION "(warn|err):heap")

# The browser's event handlers in the running program, driven through the
# probe build.
tavrel_add_test(browser_events_test SOURCES browser_events_test.cpp LIBS tavrel_test_partner tavrel_test_support
  TIMEOUT 300 FIXTURES site)
target_compile_definitions(browser_events_test PRIVATE TAVREL_PROBE_EXE="$<TARGET_FILE:tavrel_probe>")
add_dependencies(browser_events_test tavrel_probe)
set_tests_properties(browser_events_test PROPERTIES RESOURCE_LOCK "tavrel_main_window;url_cache;tavrel_site_log")

# The main window in process, where the test can drive client areas smaller
# than the platform's smallest window; config.ini would be read beside the
# executable, so it gets a directory of its own (with no config.ini).
tavrel_add_test(main_window_test SOURCES main_window_test.cpp LIBS tavrel_app)
set_target_properties(main_window_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/main_window)
set_tests_properties(main_window_test PROPERTIES RESOURCE_LOCK "tavrel_main_window;url_cache")
# A close while foreign code runs on the window's thread, a menu open there, and
# text on its way to the page; with Wine's heap checking, as above.
tavrel_add_test(foreign_code_close_test SOURCES foreign_code_close_test.cpp support/recorded_browser_control.cpp
  LIBS tavrel_runtime TIMEOUT 300)
set_property(TEST foreign_code_close_test APPEND PROPERTY ENVIRONMENT "WINEDEBUG=-all,warn+heap")
set_tests_properties(foreign_code_close_test PROPERTIES FAIL_REGULAR_EXPRESSION "(warn|err):heap")
add_executable(form_load_failure form_load_failure_main.cpp)
target_link_libraries(form_load_failure PRIVATE tavrel_runtime_seam tavrel_warnings)
target_include_directories(form_load_failure PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(form_test PRIVATE TAVREL_LOAD_FAILURE_EXE="$<TARGET_FILE:form_load_failure>")
add_dependencies(form_test form_load_failure)

# The run time's program directory, INI read, thread start and file write.
tavrel_add_test(program_env_test SOURCES program_env_test.cpp LIBS tavrel_runtime)
set_target_properties(program_env_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/program_env)

# Closing the window at awkward moments, end to end, with Wine's heap checking
# (freed blocks filled) in the test and in the programs it starts.
tavrel_add_test(window_lifetime_test SOURCES window_lifetime_test.cpp
  LIBS tavrel_test_partner tavrel_test_support tavrel_test_url_cache TIMEOUT 300 FIXTURES site)
target_compile_definitions(window_lifetime_test PRIVATE TAVREL_EXE="$<TARGET_FILE:tavrel>"
  TAVREL_PROBE_EXE="$<TARGET_FILE:tavrel_probe>")
add_dependencies(window_lifetime_test tavrel tavrel_probe)
set_tests_properties(window_lifetime_test PROPERTIES RESOURCE_LOCK "tavrel_main_window;url_cache;tavrel_site_log"
  FAIL_REGULAR_EXPRESSION "(warn|err):heap")
set_property(TEST window_lifetime_test APPEND PROPERTY ENVIRONMENT "WINEDEBUG=-all,warn+heap")
