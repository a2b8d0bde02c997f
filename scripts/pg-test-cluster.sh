#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL cluster on 127.0.0.1 for the tests.
#   pg-test-cluster.sh start DIR   prints the environment (export lines) for the tests
#   pg-test-cluster.sh stop DIR
set -euo pipefail
cmd=$1; dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "No se encontró PostgreSQL instalado" >&2; exit 1; }
runas=()
if [ "$(id -u)" -eq 0 ]; then runas=(runuser -u postgres --); fi

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  pwfile=$(mktemp)
  printf '%s\n' "$password" > "$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$pwfile"
  "${runas[@]}" "$bin/initdb" -D "$dir/data" -U pgadmin --pwfile="$pwfile" -A scram-sha-256 \
      -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  rm -f "$pwfile"
  cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
  "${runas[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null
  PGPASSWORD=$password "$bin/psql" -h 127.0.0.1 -p "$port" -U pgadmin -d postgres -q -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE nmpasal LOGIN CREATEDB CREATEROLE PASSWORD '$password'" \
      -c "CREATE DATABASE nmpasal_test OWNER nmpasal" >/dev/null
  cat <<ENV
export NMPASAL_PG_HOST=127.0.0.1
export NMPASAL_PG_PORT=$port
export NMPASAL_PG_DATABASE=nmpasal_test
export NMPASAL_PG_USER=nmpasal
export NMPASAL_PG_PASSWORD=$password
export NMPASAL_PG_DATA=$dir/data
export NMPASAL_PG_BIN=$bin
export NMPASAL_PG_RUNAS=$( [ "$(id -u)" -eq 0 ] && echo postgres || true )
ENV
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${runas[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*) echo "uso: $0 start|stop DIR" >&2; exit 2 ;;
esac
