#!/usr/bin/env bash
# The clerk's guide's pictures of the record view and of the grid, taken from the real window on
# a virtual display with the demo data: screenshots/registro.png, tabla.png and vista-previa-demo.png.
# Needs Xvfb, xdotool, xwd (x11-apps) and netpbm; run after a build: bash scripts/capturas-guia.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
out=screenshots
work=$(mktemp -d /tmp/nmpasal-capturas.XXXXXX)
xvfb=
host=
cleanup() {
  [ -n "$host" ] && kill "$host" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export NMPASAL_PASSWORD='capturas de la guia'
"$bin/nmpasal-demo" --database "$work/demo.db" >/dev/null

pantalla=:$((90 + RANDOM % 100))
Xvfb "$pantalla" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$pantalla
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

XDG_CONFIG_HOME=$work/config "$bin/nmpasal-host" --alias "$work/demo.db" --usuario DEMO --empresa 1 --region es_CO \
  >/dev/null 2>&1 &
host=$!
ventana=$(xdotool search --sync --onlyvisible --name '^Teruvo - ' | head -1)
sleep 2

captura() { xwd -silent -id "$ventana" | xwdtopnm 2>/dev/null | pnmtopng >"$out/$1"; }

captura registro.png
# Tabla, then the amount: the group, site and date stay at the left while the rest scrolls.
xdotool mousemove --window "$ventana" 40 66 click 1
sleep 1
xdotool mousemove --window "$ventana" 420 138 click 1
sleep 0.5
# Right to the amount, past the residence columns.
xdotool key --window "$ventana" --repeat 18 --delay 50 Right
sleep 1
captura tabla.png
# Vista: the report's preview, a window of its own over the form.
xdotool mousemove --window "$ventana" 400 37 click 1
sleep 3
for w in $(xdotool search --onlyvisible --name .); do
  case $(xdotool getwindowname "$w") in Teruvo*) ;; *) ventana=$w ;; esac
done
captura vista-previa-demo.png
echo "escritas $out/registro.png, $out/tabla.png y $out/vista-previa-demo.png"
