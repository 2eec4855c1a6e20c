# The window tests start the program and its window process by path under a private X server
# and session bus of their own; x-close-window closes a window as a window manager would.
enable_language(C)
find_package(X11 REQUIRED)
add_executable(x-close-window ${CMAKE_CURRENT_SOURCE_DIR}/window/close_window.c)
target_link_libraries(x-close-window PRIVATE X11::X11)
set_target_properties(x-close-window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_${layer} corvane-updater corvane-updater-test corvane-window x-close-window)
target_compile_definitions(
  test_${layer} PRIVATE CORVANE_PROGRAM="$<TARGET_FILE:corvane-updater-test>"
                        CORVANE_SHIPPED_PROGRAM="$<TARGET_FILE:corvane-updater>"
                        CORVANE_CLOSE_WINDOW="$<TARGET_FILE:x-close-window>"
                        CORVANE_TEST_PAGE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/window/page")
# The tray tests need the stand-in panel of the tray's own tests.
if(TARGET fake-sni-watcher)
  add_dependencies(test_${layer} fake-sni-watcher)
  target_compile_definitions(test_${layer} PRIVATE CORVANE_FAKE_WATCHER="$<TARGET_FILE:fake-sni-watcher>")
endif()
# The focus tests: another program's window to cover the program's, the X server's clock, and a
# window manager that refuses to bring a window forward without a fresh user time.
add_executable(x-cover-window ${CMAKE_CURRENT_SOURCE_DIR}/window/cover_window.c)
add_executable(x-server-time ${CMAKE_CURRENT_SOURCE_DIR}/window/server_time.c)
foreach(tool x-cover-window x-server-time)
  target_link_libraries(${tool} PRIVATE X11::X11)
  set_target_properties(${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(test_${layer} ${tool})
endforeach()
target_compile_definitions(
  test_${layer} PRIVATE CORVANE_COVER_WINDOW="$<TARGET_FILE:x-cover-window>"
                        CORVANE_SERVER_TIME="$<TARGET_FILE:x-server-time>"
                        CORVANE_DESKTOP_ENTRY="${PROJECT_SOURCE_DIR}/data/com.corvane.updater.desktop"
                        CORVANE_ICON_THEME_DIR="${CORVANE_ICON_THEME_DIR}")
find_program(CORVANE_MUTTER mutter)
if(CORVANE_MUTTER)
  target_compile_definitions(test_${layer} PRIVATE CORVANE_WINDOW_MANAGER="${CORVANE_MUTTER}")
endif()
# The folder picker's test reads its buttons and side bar over the accessibility bus.
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0)
add_executable(x-a11y-tree ${CMAKE_CURRENT_SOURCE_DIR}/window/a11y_tree.c)
target_link_libraries(x-a11y-tree PRIVATE PkgConfig::ATSPI)
set_target_properties(x-a11y-tree PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(test_${layer} x-a11y-tree)
target_compile_definitions(test_${layer} PRIVATE CORVANE_A11Y_TREE="$<TARGET_FILE:x-a11y-tree>")
