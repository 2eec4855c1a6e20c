# The HTTP client's behaviour is tested twice: in this process (test_http) and through the
# network worker the program uses (test_http_worker), which also runs the worker's own tests.
file(GLOB worker_only_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/http/worker/*.cpp)
add_executable(test_http_worker ${layer_sources} ${worker_only_sources})
target_link_libraries(test_http_worker PRIVATE corvane_test_support corvane_platform_linux
                                               corvane_http_worker GTest::gtest_main)
set_target_properties(test_http_worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_http_worker corvane-net)
target_compile_definitions(test_http_worker PRIVATE CORVANE_NET_WORKER="$<TARGET_FILE:corvane-net>")
gtest_discover_tests(test_http_worker TEST_PREFIX http_worker. WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                     DISCOVERY_TIMEOUT 60)
