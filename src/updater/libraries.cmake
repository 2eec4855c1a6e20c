# libsodium checks the signatures of the program's own updates.
pkg_check_modules(LIBSODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(corvane_core PUBLIC PkgConfig::LIBSODIUM)
