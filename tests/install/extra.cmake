# The address-space tests run an install in a child process under prlimit, built as each build of
# the HTTP client is: in that process (install-probe), and through the network worker
# (install-probe-worker), as the program sends.
set(install_probe_source ${CMAKE_CURRENT_SOURCE_DIR}/install/tools/install_probe.cpp)
add_executable(install-probe ${install_probe_source})
target_link_libraries(install-probe PRIVATE corvane_core corvane_http_curl)
add_executable(install-probe-worker ${install_probe_source})
target_link_libraries(install-probe-worker PRIVATE corvane_core corvane_http_worker)
add_dependencies(install-probe-worker corvane-net)
target_compile_definitions(install-probe-worker PRIVATE CORVANE_NET_WORKER="$<TARGET_FILE:corvane-net>")
set_target_properties(install-probe install-probe-worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                                    ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_${layer} install-probe install-probe-worker)
target_compile_definitions(test_${layer} PRIVATE INSTALL_PROBE="$<TARGET_FILE:install-probe>"
                                                 INSTALL_PROBE_WORKER="$<TARGET_FILE:install-probe-worker>")
# AddressSanitizer's shadow memory alone reserves far more address space than those tests allow,
# so they are discovered on their own with the label "no-sanitizer", which scripts/sanitize.sh
# skips.
set(address_limit_tests *AddressSpaceLimit.*)
set(layer_test_properties TEST_FILTER -${address_limit_tests})
gtest_discover_tests(test_${layer} TEST_PREFIX ${layer}. TEST_FILTER ${address_limit_tests}
                     WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS no-sanitizer)
