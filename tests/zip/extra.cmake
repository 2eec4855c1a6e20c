# The tests describe archives with designated initializers and leave the other fields at their
# defaults on purpose.
target_compile_options(test_${layer} PRIVATE -Wno-missing-field-initializers)
# AddressSanitizer reserves terabytes of address space for its shadow memory, so the test that
# reads under an address-space limit cannot run in a sanitizer build. It is discovered on its own
# with the label "no-sanitizer", which scripts/sanitize.sh skips.
set(memory_limit_test LyingDeflateSize.IsRefusedWithinAMemoryLimit)
set(layer_test_properties TEST_FILTER -${memory_limit_test})
gtest_discover_tests(test_${layer} TEST_PREFIX ${layer}. TEST_FILTER ${memory_limit_test}
                     WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS no-sanitizer)
