#!/usr/bin/env bash
# Installs every Debian package that building, testing and the referee tools need.
# Packages already present are skipped, so a second run costs a dpkg query.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build ccache g++ pkg-config libgtest-dev libgmock-dev python3
  # libraries
  libqpdf-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev libtiff-dev libheif-dev libwebp-dev
  libgif-dev libopenjp2-7-dev libcairo2-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev
  libicu-dev liblcms2-dev libexpat1-dev libssl-dev libzip-dev
  # a saved file keeps its access list and extended attributes (libacl's perm_copy_fd, libattr's
  # attr_copy_fd); getfacl, setfacl, getfattr and setfattr for the tests that check it
  libacl1-dev libattr1-dev acl attr
  # the window's allocator (it hands freed memory back to the system from a thread of its own)
  libjemalloc-dev
  # the HTTP client (feedback, updates, AI) and the crash handler's stack walk
  libcurl4-openssl-dev libunwind-dev
  # text recognition (Tesseract 5 with its English data)
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  # fonts the font manager maps PDF and Windows names to
  fonts-urw-base35 fonts-liberation2 fonts-dejavu-core
  # predefined CMaps and CID-to-Unicode tables of composite fonts, and the CJK faces for CJK
  # fonts without a program
  poppler-data fonts-noto-cjk
  # handwriting faces for typed signatures (Z003 of fonts-urw-base35 is the fourth)
  fonts-dancingscript fonts-kaushanscript fonts-kristi
  # a variable font (named instances and axes) for the text palette's font catalogue
  fonts-inter-variable
  # cameras (V4L2 through libv4l2)
  libv4l-dev
  # the window's icon font (WOFF and WOFF2 files among the installed fonts)
  fonts-material-design-icons-iconfont
  # CMYK output profile (default_cmyk.icc)
  libgs-common
  # referee tools for tests and benchmarks
  qpdf poppler-utils mupdf-tools python3-fonttools python3-pil python3-numpy librsvg2-bin libxml2-utils imagemagick
  # the JBIG2 referee (jbig2dec --hash, and its decoded pages compared bit for bit)
  jbig2dec
  # NSS certificate database for pdfsig trust checks
  libnss3-tools
  # referees of the page and Word exports (tiffinfo, python-docx, soffice --convert-to txt)
  libtiff-tools python3-docx libreoffice-writer-nogui
  # scans for the recognition tests (img2pdf) and the recogniser they are measured against
  img2pdf tesseract-ocr
  # update packages in tests and benches: keys and signatures, and the unzip they are timed against
  openssl unzip
  # process measures in tests and benches (peak memory, files opened)
  time strace
  # where the memory of a bench run goes (heaptrack, heaptrack_print)
  heaptrack
  # real SVG files for the scene parser's round-trip tests
  adwaita-icon-theme
  # locale data: the header and footer date is checked under a German date format
  locales
  # the window layer (Qt 6 Widgets on X11, QtTest) and its icon font; Qt's D-Bus module at run time
  # (the desktop portal: colour scheme, the session's end)
  qt6-base-dev qt6-qpa-plugins libqt6test6 libqt6dbus6 fonts-material-design-icons-iconfont
  # X11 window properties: the title bar's light or dark variant, the palettes' transient-for hint
  libxcb1-dev
  # the real program under a virtual X server, driven by real X input; a GTK drag source and a
  # private session bus with a test portal; mupdf as the window bench's peer; openbox for the tests
  # that need a real window manager
  xvfb xauth xdotool xclip x11-utils python3-gi gir1.2-gtk-3.0 dbus mupdf openbox
  # gdbus: the tests' calls to their portal; libSM and libICE: the tests' own session manager
  libglib2.0-bin libsm-dev libice-dev
  # printing through CUPS, and a private cupsd with a cups-pdf queue for the print tests;
  # xdg-email and xdg-open for sharing a document
  libcups2-dev cups-daemon cups-client cups-filters printer-driver-cups-pdf xdg-utils
  # sound: capture and playback through PulseAudio, file import through FFmpeg's libraries; the
  # tests' own sound server (a null sink and a sine source) and their referees (sox with MP3,
  # parec)
  libpulse-dev libavformat-dev libavcodec-dev libswresample-dev pulseaudio pulseaudio-utils sox libsox-fmt-mp3
  # the information windows read over AT-SPI, and the MCP listener's client in the window tests
  at-spi2-core python3-pyatspi curl
  # the load beside the tests of tests/stress.sh
  stress-ng
  # the translations' PO check (msgfmt) and Qt's own texts (Noto CJK, above, draws Japanese, Korean
  # and Chinese)
  gettext qt6-translations-l10n
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The header and footer date follows LC_TIME; its tests read it under de_DE.UTF-8.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 ||
    echo "setup: localedef failed; the German date tests will be skipped"
fi

# The MCP tests drive velomark with the official MCP SDK client from npm (a test client only,
# never part of the program): Node and npm from Debian when absent, then the locked package.
if ! command -v node > /dev/null 2>&1 || ! command -v npm > /dev/null 2>&1; then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
(cd "$(dirname "$0")/../tests/mcp" && npm ci --no-audit --no-fund --loglevel=error) ||
  echo "setup: npm ci failed in tests/mcp; the MCP SDK client tests will be skipped"
