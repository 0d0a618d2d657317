# Every library comes from a Debian package (scripts/debian-packages.txt); the build
# never downloads anything.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(tl-expected CONFIG REQUIRED)
find_package(fmt CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)

# LZ4 blocks inside the game's frames.
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
# The game window is found on the X11 desktop; the shape extension tells click-through windows;
# XFixes reads the cursor image (is the game's cursor shown?); the key symbols map the
# global hotkeys' keys to the keyboard's keycodes.
pkg_check_modules(KY_XCB REQUIRED IMPORTED_TARGET xcb xcb-shape xcb-xfixes xcb-keysyms)
# Screenshots are written as PNG files through zlib's deflate.
pkg_check_modules(KY_ZLIB REQUIRED IMPORTED_TARGET zlib)
# The character share code: URL-safe base64 of its gzip member.
pkg_check_modules(KY_SODIUM REQUIRED IMPORTED_TARGET libsodium)
# Evidence slices are stored and previewed as one zstd frame.
pkg_check_modules(KY_ZSTD REQUIRED IMPORTED_TARGET libzstd)
# HTTPS for the update check and download.
pkg_check_modules(KY_CURL REQUIRED IMPORTED_TARGET libcurl)

set(KY_CORE_LIBRARIES
  tl::expected
  fmt::fmt
  nlohmann_json::nlohmann_json
  PkgConfig::LZ4
  Threads::Threads
  PkgConfig::KY_XCB
  PkgConfig::KY_ZLIB
  PkgConfig::KY_SODIUM
  PkgConfig::KY_ZSTD
  PkgConfig::KY_CURL
  ${CMAKE_DL_LIBS}
)

# The window shell: GTK 3 windows with WebKitGTK webviews, X11 input shapes, the tray.
pkg_check_modules(KY_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 gdk-x11-3.0 webkit2gtk-4.1 x11 xfixes ayatana-appindicator3-0.1)
list(APPEND KY_CORE_LIBRARIES PkgConfig::KY_GTK)
# Full Unicode lower-casing of player names.
pkg_check_modules(KY_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
list(APPEND KY_CORE_LIBRARIES PkgConfig::KY_GLIB)
