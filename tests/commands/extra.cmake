# The end-to-end test starts the command test host by its path.
add_dependencies(test_${layer} corvane-testhost)
target_compile_definitions(test_${layer} PRIVATE CORVANE_TESTHOST="$<TARGET_FILE:corvane-testhost>")
