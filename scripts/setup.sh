#!/bin/sh
# Installs every Debian package the project needs. Safe to run again.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config git
clang libclang-rt-14-dev
libglfw3-dev libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
glslc spirv-tools
xvfb xauth x11-utils xdotool gdb
libenet-dev libstb-dev libglm-dev
portaudio19-dev libsndfile1-dev libasound2-dev libjack-jackd2-dev
libcurl4-openssl-dev libssl-dev zlib1g-dev
libgtest-dev libgmock-dev libbenchmark-dev
fonts-sil-andika fonts-ebgaramond
sox python3 locales
pulseaudio pulseaudio-utils libasound2-plugins iproute2 util-linux
"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
# A comma-decimal locale, so tests can show that number parsing ignores the
# process locale.
if ! locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\?8'; then
    echo "setup: generating fr_FR.UTF-8"
    if grep -q '^# *fr_FR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        $SUDO sed -i 's/^# *\(fr_FR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'fr_FR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null
fi
echo "setup: all packages present"
