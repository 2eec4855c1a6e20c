# The page files of ui/ and the icon enter the core as sources generated at build time; a change
# of a page file, or of a tool, regenerates them.
set(page_files ${PROJECT_SOURCE_DIR}/ui/index.html ${PROJECT_SOURCE_DIR}/ui/style.css
               ${PROJECT_SOURCE_DIR}/ui/app.js)
set(embedded_assets_source ${CMAKE_CURRENT_BINARY_DIR}/builtin/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${embedded_assets_source}
  COMMAND corvane-embed-assets ${embedded_assets_source} ${page_files}
  DEPENDS corvane-embed-assets ${page_files}
  COMMENT "Embedding the page files"
  VERBATIM)

set(default_icon_source ${CMAKE_CURRENT_BINARY_DIR}/builtin/default_icon.cpp)
set(theme_icons)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND theme_icons ${CORVANE_ICON_THEME_DIR}/${size}x${size}/apps/com.corvane.updater.png)
endforeach()
add_custom_command(
  OUTPUT ${default_icon_source} ${theme_icons}
  COMMAND corvane-draw-icon ${default_icon_source} ${CORVANE_ICON_THEME_DIR}
  DEPENDS corvane-draw-icon
  COMMENT "Drawing the icon"
  VERBATIM)
# One target drives the drawing, so that the core and packaging never run it twice at once.
add_custom_target(corvane-icons DEPENDS ${default_icon_source} ${theme_icons})
add_dependencies(corvane_core corvane-icons)

target_sources(corvane_core PRIVATE ${embedded_assets_source} ${default_icon_source})

# The core decompresses the page files when it serves them.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
target_link_libraries(corvane_core PUBLIC PkgConfig::BROTLIDEC)
