# Compression libraries behind the zip reader. Debian ships pkg-config files for all but bzip2,
# which CMake's own module finds.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBLZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(LIBZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(BZip2 REQUIRED)
find_package(ZLIB REQUIRED)

target_link_libraries(corvane_core PUBLIC PkgConfig::LIBDEFLATE PkgConfig::LIBLZMA PkgConfig::LIBZSTD
                                          BZip2::BZip2 ZLIB::ZLIB)
