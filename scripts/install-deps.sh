#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and
# only those that are missing. Run as root on Debian 12.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev googletest libgtest-dev
  # desktop app
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # image decoding: PNG with stb_image (header-only; the Windows build takes
  # it too), JPEG with libjpeg-turbo (Windows decodes JPEG with its own WIC)
  libstb-dev libjpeg62-turbo-dev
  # embedded icons (glib-compile-resources); regenerating them (rsvg-convert)
  libglib2.0-dev-bin librsvg2-bin
  # child programs: the engine runtime and, on Linux, the folder dialog
  nodejs zenity
  # end-to-end tests and the demo
  xvfb xauth xdotool x11-utils imagemagick
  # reading the clipboard a menu's Copy filled
  xclip
  openbox python3
  # the demo's compositing manager on the virtual display
  xcompmgr
  # a window manager that shows the shadows GTK draws (it needs a session bus)
  xfwm4 dbus-daemon
  # Windows cross build and its tests
  g++-mingw-w64-x86-64 wine64
  # reading the Windows executables' headers and resources in their tests
  python3-pefile
  # packages: the .deb (cpack, dpkg-shlibdeps from dpkg-dev) and its checks
  # (lintian; appstreamcli for its AppStream data), the Windows installer
  dpkg-dev lintian appstream nsis
  # the Windows MSI (wixl; msibuild and msiinfo from msitools) and a stopped
  # clock for wixl, which writes the time it runs at into the package
  wixl msitools faketime
  # what differs between two builds that should be the same bytes
  diffoscope-minimal
  # benchmarks
  libbenchmark-dev
  # fuzz targets (libFuzzer and the sanitizer runtimes of clang 16)
  clang-16 libclang-rt-16-dev
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
# npm, for the page API package (packages/page-api): Debian's nodejs comes
# without it; a Node.js that brings its own npm needs no package.
command -v npm >/dev/null || missing+=(npm)

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
