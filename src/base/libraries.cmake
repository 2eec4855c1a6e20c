# libcurl carries the program's HTTP layer.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(corvane_core PUBLIC PkgConfig::LIBCURL)
