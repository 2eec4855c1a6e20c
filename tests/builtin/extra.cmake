# The asset tests compare the embedded files with ui/ and run the embedding tool on their own files.
add_dependencies(test_${layer} corvane-embed-assets)
target_compile_definitions(
  test_${layer} PRIVATE CORVANE_UI_DIR="${PROJECT_SOURCE_DIR}/ui"
                        CORVANE_EMBED_ASSETS="$<TARGET_FILE:corvane-embed-assets>")
