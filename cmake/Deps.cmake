# Every third-party library comes from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft cairo-pdf)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
# A replaced file keeps its access list and extended attributes (foundation/atomic_file.cpp).
pkg_check_modules(ACL REQUIRED IMPORTED_TARGET libacl)
pkg_check_modules(ATTR REQUIRED IMPORTED_TARGET libattr)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# X11 window properties that Qt writes only when a window maps (the frame, the dialog host)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The window layer (app/frame) and the dialog host; QtTest for their widget suites.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets DBus Test)

# giflib ships no pkg-config file.
find_library(GIF_LIBRARY gif REQUIRED)
add_library(velo_giflib INTERFACE)
target_link_libraries(velo_giflib INTERFACE ${GIF_LIBRARY})

# The window's allocator: jemalloc where installed (scripts/setup.sh). Its background thread hands
# freed pages back to the system; glibc's arenas, one a thread, kept some 40 MB freed on long
# documents. Not in the sanitized builds, whose allocator stands in front of any.
pkg_check_modules(JEMALLOC IMPORTED_TARGET jemalloc)
add_library(velo_program_allocator INTERFACE)
set(VELO_PROGRAM_JEMALLOC OFF)
if(JEMALLOC_FOUND AND NOT VELO_SANITIZE AND NOT VELO_FUZZ AND NOT "${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize")
  target_link_libraries(velo_program_allocator INTERFACE PkgConfig::JEMALLOC)
  target_compile_definitions(velo_program_allocator INTERFACE VELO_PROGRAM_JEMALLOC=1)
  set(VELO_PROGRAM_JEMALLOC ON)
endif()
