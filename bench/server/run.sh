#!/usr/bin/env bash
# Requests per second of favorite-server on loopback, measured with wrk:
#   favorite_list of a 1000-item category, and favorite_site_add;
# beside nginx serving a static file with the same favorite_list body, as the
# ceiling of this machine. Not part of the test run.
#
#   bench/server/run.sh [BUILD_DIR]        (default: build/)
#   DURATION=10s CONNECTIONS=8 THREADS=2 ITEMS=1000 bench/server/run.sh
#   DB=postgresql://... bench/server/run.sh     (PostgreSQL instead of a SQLite file;
#   scripts/pg-throwaway sh -c 'DB=$FAVORITE_TEST_PG_URI bench/server/run.sh')
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-8}
threads=${THREADS:-2}
items=${ITEMS:-1000}

server="$build/server/favorite-server"
fill="$build/bench/server/favorite-server-bench-fill"
for tool in "$server" "$fill"; do
    [[ -x "$tool" ]] || { echo "run.sh: $tool is not built (cmake --build $build)" >&2; exit 1; }
done
for cmd in wrk nginx curl python3; do
    command -v "$cmd" >/dev/null || { echo "run.sh: $cmd is missing (scripts/setup installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
    [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# The server on a free port, its request log in a file as an operator's would be.
"$server" --listen 127.0.0.1:0 --db "${DB:-$tmp/bench.db}" --data "$root/server/data" \
    >"$tmp/server.out" 2>"$tmp/server.log" &
server_pid=$!
for _ in $(seq 100); do
    grep -q '^listening on ' "$tmp/server.out" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/server.out")
[[ -n "$port" ]] || { echo "run.sh: the server did not start" >&2; cat "$tmp/server.log" >&2; exit 1; }
base="http://127.0.0.1:$port/"

echo "filling a category with $items items ..."
"$fill" "$base" "$items" >"$tmp/urls"
LIST_URL=$(sed -n 's/^LIST_URL=//p' "$tmp/urls")
ADD_URL=$(sed -n 's/^ADD_URL=//p' "$tmp/urls")
mkdir -p "$tmp/www"
# nginx started as root reads files as its worker user (nobody).
chmod 755 "$tmp" "$tmp/www"
curl -sf -o "$tmp/www/list.txt" "$LIST_URL"
body_bytes=$(stat -c %s "$tmp/www/list.txt")
lines=$(grep -c -e '^FOLDER,' -e '^SITE,' "$tmp/www/list.txt" || true)
[[ "$lines" -eq "$items" ]] || { echo "run.sh: the list has $lines items, not $items" >&2; exit 1; }

# nginx as a foreground process on another free port, everything under $tmp.
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$tmp/nginx"
cat >"$tmp/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    tcp_nodelay on;
    keepalive_requests 100000;
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $tmp/www;
        location / { default_type text/plain; }
    }
}
CONF
nginx -c "$tmp/nginx/nginx.conf" -p "$tmp/nginx" &
nginx_pid=$!
for _ in $(seq 50); do
    curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/list.txt" && break
    sleep 0.1
done
cmp -s <(curl -sf "http://127.0.0.1:$nginx_port/list.txt") "$tmp/www/list.txt" ||
    { echo "run.sh: nginx does not serve the list" >&2; exit 1; }

rate() {  # wrk's requests per second for a URL
    local out
    out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$1")
    if grep -q 'Non-2xx' <<<"$out"; then
        echo "run.sh: wrk saw error answers for $1" >&2
        echo "$out" >&2
        exit 1
    fi
    awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

echo "wrk -t$threads -c$connections -d$duration on $(nproc) CPUs (wrk shares them)"
list_rate=$(rate "$LIST_URL")
nginx_rate=$(rate "http://127.0.0.1:$nginx_port/list.txt")
add_rate=$(rate "$ADD_URL")
added=$(curl -sf "$LIST_URL" | grep -c '^SITE,' || true)

printf '\n%-44s %12s\n' "request" "requests/s"
printf '%-44s %12s\n' "favorite_list, $items items ($body_bytes bytes)" "$list_rate"
printf '%-44s %12s\n' "nginx, static file of the same body" "$nginx_rate"
printf '%-44s %12s\n' "favorite_site_add (each one committed)" "$add_rate"
python3 - "$list_rate" "$nginx_rate" <<'PY'
import sys
server, nginx = float(sys.argv[1]), float(sys.argv[2])
print(f"\nfavorite_list reaches {server / nginx:.0%} of nginx's rate (goal: at least 50%)")
PY
echo "sites in the category after the add run: $added"
