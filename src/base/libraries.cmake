# libcurl carries the program's HTTP layer; OpenSSL holds the trust store it parses once.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libssl libcrypto)
target_link_libraries(corvane_core PUBLIC PkgConfig::LIBCURL PkgConfig::OPENSSL)
