# The guard's tests start real copies of a small program that claims the guard.
add_executable(guard-probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/tools/guard_probe.cpp)
target_link_libraries(guard-probe PRIVATE corvane_platform_linux)
set_target_properties(guard-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_${layer} guard-probe)
target_compile_definitions(test_${layer} PRIVATE GUARD_PROBE="$<TARGET_FILE:guard-probe>")
# A fake panel for end-to-end tests of the tray icon: build/tests/fake-sni-watcher.
add_executable(fake-sni-watcher ${CMAKE_CURRENT_SOURCE_DIR}/platform/tools/fake_sni_watcher.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/platform/fake_watcher.cpp)
target_link_libraries(fake-sni-watcher PRIVATE corvane_platform_linux)
set_target_properties(fake-sni-watcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_${layer} fake-sni-watcher)
target_compile_definitions(test_${layer} PRIVATE FAKE_SNI_WATCHER="$<TARGET_FILE:fake-sni-watcher>")
# The login entry's tests run copies of a small program that prints the entry it would write.
add_executable(autostart-probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/tools/autostart_probe.cpp)
target_link_libraries(autostart-probe PRIVATE corvane_platform_linux)
set_target_properties(autostart-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_${layer} autostart-probe)
target_compile_definitions(test_${layer} PRIVATE AUTOSTART_PROBE="$<TARGET_FILE:autostart-probe>")
# The tray's icon is compared with the artwork that the build draws for the icon theme.
pkg_check_modules(TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(test_${layer} PRIVATE PkgConfig::TEST_CAIRO)
add_dependencies(test_${layer} corvane-icons)
target_compile_definitions(test_${layer} PRIVATE CORVANE_ICON_THEME_DIR="${CORVANE_ICON_THEME_DIR}")
