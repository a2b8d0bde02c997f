#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and ./run need. Idempotent and
# non-interactive; it updates the package lists only when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev
  libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev
  libsqlite3-dev libpq-dev libssl-dev
  postgresql postgresql-client
  fonts-liberation fonts-dejavu-core
  poppler-utils xvfb xauth sqlite3
  dpkg-dev file
  qt6-translations-l10n
  clang libclang-rt-14-dev clang-format
  libxlsxwriter-dev python3-openpyxl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Instalando paquetes: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
