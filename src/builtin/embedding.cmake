# The page files of ui/ enter the core as Brotli streams in a source generated at build time;
# a change of any of them regenerates it.
set(page_files ${PROJECT_SOURCE_DIR}/ui/index.html ${PROJECT_SOURCE_DIR}/ui/style.css
               ${PROJECT_SOURCE_DIR}/ui/app.js)
set(embedded_assets_source ${CMAKE_CURRENT_BINARY_DIR}/builtin/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${embedded_assets_source}
  COMMAND corvane-embed-assets ${embedded_assets_source} ${page_files}
  DEPENDS corvane-embed-assets ${page_files}
  COMMENT "Embedding the page files"
  VERBATIM)
target_sources(corvane_core PRIVATE ${embedded_assets_source})

# The core decompresses the page files when it serves them.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(corvane_core PUBLIC PkgConfig::BROTLIDEC)
