#!/usr/bin/env bash
# cmake --install into a temporary prefix, the installed programs run from there (the build
# folder out of reach), then the Debian package and its file list.
set -euo pipefail
build=$1 bindir=$2 privlib=$3 datadir=$4
work=$(mktemp -d /tmp/nmpasal-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FALLA: $*" >&2; exit 1; }

prefix=$work/prefijo
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in "$bindir/nmpasal-host" "$bindir/nmpasal-report" "$bindir/nmpasal-actualizar" "$bindir/nmpasal-demo" "$privlib/libnmpasal.so" \
         "$privlib/libplatform.so" "$privlib/libsuite.so" "$privlib/libbrevalo_server.so" \
         "$datadir/applications/nmpasal-host.desktop" "$datadir/icons/hicolor/scalable/apps/nmpasal-host.svg"; do
  [ -e "$prefix/$f" ] || fail "no se instaló $f"
done
# Nothing installed may still point into the build folder.
for f in "$prefix/$bindir"/* "$prefix/$privlib"/*.so; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$build"; then fail "$f busca bibliotecas en $build"; fi
done
# The clerk's guide and every picture it shows, at the place the installed module looks for it.
guia=$prefix/$datadir/doc/nmpasal/docs/guia-del-auxiliar.md
[ -s "$guia" ] || fail "no se instaló la guía del auxiliar"
imagenes=$(grep -o '](\.\./screenshots/[^)]*)' "$guia" | sed 's|^](\.\./||; s|)$||' | sort -u)
[ -n "$imagenes" ] || fail "la guía instalada no muestra ninguna imagen"
for i in $imagenes; do
  [ -s "$prefix/$datadir/doc/nmpasal/$i" ] || fail "la guía instalada muestra $i, que no se instaló"
done
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$prefix/$datadir/applications/nmpasal-host.desktop"; fi

# The installed programs, moved away from the prefix they were installed to: everything is relative.
mv "$prefix" "$work/movido"
prefix=$work/movido
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset NMPASAL_PASSWORD DISPLAY WAYLAND_DISPLAY
cd "$work"

help=$(QT_QPA_PLATFORM=offscreen "$prefix/$bindir/nmpasal-host" --help)
grep -q -- '--modulo' <<<"$help" || fail "nmpasal-host --help no muestra las opciones"

NMPASAL_PASSWORD='clave demo 1' "$prefix/$bindir/nmpasal-demo" --database demo.db --records 12 >/dev/null
# No platform named and no display: the report picks the offscreen one itself.
env -u QT_QPA_PLATFORM NMPASAL_PASSWORD='clave demo 1' "$prefix/$bindir/nmpasal-report" \
  --alias demo.db --usuario DEMO --todas --pdf salida --silencioso
[ "$(ls salida)" = "$(printf 'nmpasal-1.pdf\nnmpasal-2.pdf\nnmpasal-3.pdf')" ] || fail "archivos del reporte: $(ls salida)"
pdftotext salida/nmpasal-1.pdf - | grep -q 'Número registros detalle:' || fail "el PDF no trae el reporte"

# The installed host finds the installed module by itself (no --modulo).
NMPASAL_PASSWORD='clave demo 1' QT_QPA_PLATFORM=offscreen "$prefix/$bindir/nmpasal-host" \
  --alias demo.db --usuario DEMO --empresa 1 --screenshot host.png 2>/dev/null
[ -s host.png ] || fail "el programa principal instalado no abrió el módulo instalado"

# The package: its file list and its declared dependencies.
cpack --config "$build/CPackConfig.cmake" -B "$work/paquete" >/dev/null
deb=$(ls "$work"/paquete/nmpasal_*.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort)
expected=$(printf '%s\n' "usr/$bindir/nmpasal-demo" "usr/$bindir/nmpasal-host" "usr/$bindir/nmpasal-report" \
  "usr/$bindir/nmpasal-actualizar" \
  "usr/$privlib/libbrevalo_server.so" "usr/$privlib/libnmpasal.so" "usr/$privlib/libplatform.so" "usr/$privlib/libsuite.so" \
  "usr/$datadir/applications/nmpasal-host.desktop" "usr/$datadir/doc/nmpasal/conexion.ini.ejemplo" \
  "usr/$datadir/icons/hicolor/scalable/apps/nmpasal-host.svg" "usr/$datadir/doc/nmpasal/docs/guia-del-auxiliar.md" \
  $(sed "s|^|usr/$datadir/doc/nmpasal/|" <<<"$imagenes") | sort)
[ "$files" = "$expected" ] || fail "archivos del paquete:\n$files\nse esperaban:\n$expected"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6sql6 libqt6printsupport6 libpq5 libsqlite3-0 libssl3 libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins; do
  grep -qE "(^|, )$d( |,|$)" <<<"$depends" || fail "el paquete no declara $d: $depends"
done
echo "instalación, programas instalados y paquete en orden"
