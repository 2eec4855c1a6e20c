# The test host's self-update operations are driven through build/corvane-testhost by its path.
add_dependencies(test_${layer} corvane-testhost)
target_compile_definitions(test_${layer} PRIVATE CORVANE_TESTHOST="$<TARGET_FILE:corvane-testhost>")
