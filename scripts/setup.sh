#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and the German locale
# the tests use. Idempotent: when everything is in place it touches nothing and
# needs no network. Needs root or sudo for apt-get and localedef.
# scripts/setup.sh --fuzz also installs clang, for the libFuzzer build (DEVELOPERS.md).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libssl-dev openssl nlohmann-json3-dev libpolyclipping-dev
  python3 python3-websockets python3-jsonschema locales
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core xvfb xauth
  chromium pkexec openbox xdotool x11-utils
)
for arg in "$@"; do
  case "$arg" in
    --fuzz) PACKAGES+=(clang) ;;
    *) echo "usage: scripts/setup.sh [--fuzz]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, for the tests that show number
# parsing does not depend on the locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the de_DE.UTF-8 locale" >&2
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
