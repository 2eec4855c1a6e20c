# The asset tests compare the embedded files with ui/ and run the embedding tool on their own files;
# the icon tests read the theme's PNGs.
add_dependencies(test_${layer} corvane-embed-assets corvane-icons)
target_compile_definitions(
  test_${layer} PRIVATE CORVANE_UI_DIR="${PROJECT_SOURCE_DIR}/ui"
                        CORVANE_EMBED_ASSETS="$<TARGET_FILE:corvane-embed-assets>"
                        CORVANE_ICON_THEME_DIR="${CORVANE_ICON_THEME_DIR}")

# The desktop entry passes the freedesktop validator wherever the validator is installed, without
# a single remark: hints and warnings are printed with a zero exit status.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME builtin.DesktopEntry.PassesValidation
           COMMAND ${DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/data/com.corvane.updater.desktop)
  set_tests_properties(builtin.DesktopEntry.PassesValidation PROPERTIES FAIL_REGULAR_EXPRESSION ".")
endif()
