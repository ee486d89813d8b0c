#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# Run by the Makefile before every configure; quiet when all is present.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev ccache
          clang libclang-rt-14-dev zlib1g-dev openssl ncompress binutils gzip xxd python3-crcmod
          qt6-base-dev qt6-tools-dev libqt6opengl6-dev libxcb1-dev qt6-image-formats-plugins fonts-dejavu-core tcl8.6
          libcairo2-dev pkg-config qpdf poppler-utils gettext srecord python3-intelhex
          telnet netcat-openbsd socat gdb openocd sigrok-cli gtkwave xvfb
          libusb-1.0-0-dev libumockdev-dev umockdev libcanberra-dev sound-theme-freedesktop
          ghostscript enscript libxml2-utils)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Another install holding the package manager's lock is waited for (up to
# ten minutes) rather than failing the build.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
