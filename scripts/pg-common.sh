# Helpers for a private PostgreSQL cluster (sourced by the fixture and run scripts).
PG_BIN=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}

# Run a command as the cluster's owner: postgres when we are root (PostgreSQL refuses root).
pg_as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_free_port() {
  if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
  else
    node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
  fi
}

# The cluster's superuser, as on a hosted project; "postgres" is the project owner's role
# there, without superuser rights, and kavlo-backend makes it so.
PG_SUPERUSER=supabase_admin

# pg_init_cluster <dir>: initdb with trust for the local owner, UTC, UTF-8.
pg_init_cluster() {
  pg_as_owner "$PG_BIN/initdb" -D "$1" -U "$PG_SUPERUSER" --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
}

# pg_start_cluster <datadir> <sockdir> <port> <logfile> [extra -c options]
pg_start_cluster() {
  local data=$1 sock=$2 port=$3 log=$4; shift 4
  pg_as_owner "$PG_BIN/pg_ctl" -D "$data" -l "$log" -w -t 60 \
    -o "-p $port -k $sock -c listen_addresses=127.0.0.1 -c timezone=UTC -c max_connections=400 $*" start >/dev/null
}
