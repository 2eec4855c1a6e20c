# The guard's tests start real copies of a small program that claims the guard.
add_executable(guard-probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/tools/guard_probe.cpp)
target_link_libraries(guard-probe PRIVATE corvane_platform_linux)
set_target_properties(guard-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_${layer} guard-probe)
target_compile_definitions(test_${layer} PRIVATE GUARD_PROBE="$<TARGET_FILE:guard-probe>")
