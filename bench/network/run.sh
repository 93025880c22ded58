#!/usr/bin/env bash
# The client over a real network, in one run: favorite-server behind nginx
# with TLS (a CA and a certificate made here with openssl; one port speaking
# HTTP/1.1, one HTTP/2, one plain http), and our latency relay in front
# (bench/network/latency_proxy.cpp) at round trips of 0, 20, 100 and 300 ms.
# network_bench drives the client's own core through them (start-up
# requests, login and tree, edits, paste, import) and prints each figure
# beside the least the protocol allows, and the login path at 100 and 300 ms
# in round trips ((t - t at 0 ms) / RTT) beside its goal (start to login
# form 2, a fresh login to the tree 4, a login after the start-up 2; the
# start's first contact, before the kernel holds a TCP Fast Open cookie, is
# printed for the record, least 3); then
# one small request over https
# against plain http, and the import of 10 000 bookmarks on loopback beside
# buku's. Everything listens on 127.0.0.1 on free ports. Not part of the
# test run.
#
#   bench/network/run.sh [BUILD_DIR]                     (default: build/)
#   RTTS=0,100 PROTOCOLS=h2 CAP=10 REPEATS=1 bench/network/run.sh    (quicker)
#   RTTS=none bench/network/run.sh       (only the https cost and the loopback import)
#   SCENARIOS=login bench/network/run.sh (only the start and the login rows)
#   LOSE_EVERY=50 bench/network/run.sh   (every 50th connection of the work after
#                                        the login is lost as its answer begins)
#   SERVER=path/to/favorite-server bench/network/run.sh  (another server build)
#
# CAP (default 20) bounds each paste and import over the relay in seconds, and
# LOOPBACK_CAP (default 300) the loopback import beside buku: a capped run is
# reported with its rate. Needs nginx with ssl and http2 (Debian nginx-light),
# openssl, curl, python3; buku for the comparison (scripts/setup installs all).
# A repeat start sends its TLS hello in the SYN (TCP Fast Open) where the
# kernel lets servers take it: net.ipv4.tcp_fastopen with bits 1 and 2 (3).
# Run as root, the script sets it for the run and puts it back after;
# otherwise the start-up rows run without it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
rtts=${RTTS:-0,20,100,300}
protocols=${PROTOCOLS:-h1,h2}
cap=${CAP:-20}
loopback_cap=${LOOPBACK_CAP:-300}
repeats=${REPEATS:-3}
lose_every=${LOSE_EVERY:-0}
scenarios=${SCENARIOS:-all}

for cmd in nginx openssl curl python3; do
    command -v "$cmd" >/dev/null ||
        { echo "run.sh: $cmd is missing (scripts/setup installs it)" >&2; exit 1; }
done
nginx -V 2>&1 | grep -q -- --with-http_v2_module ||
    { echo "run.sh: this nginx has no http2 (Debian nginx-light has)" >&2; exit 1; }
[[ -f "$build/CMakeCache.txt" ]] ||
    { echo "run.sh: $build is not configured (scripts/build)" >&2; exit 1; }
cmake --build "$build" --target favorite-server network_bench latency_proxy >/dev/null
server=${SERVER:-$build/server/favorite-server}
bench="$build/bench/network/network_bench"
proxy="$build/bench/network/latency_proxy"

tmp=$(mktemp -d)
pids=()
fastopen_file=/proc/sys/net/ipv4/tcp_fastopen
fastopen_before=""
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    [[ -z "$fastopen_before" ]] || echo "$fastopen_before" >"$fastopen_file" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# ---- TCP Fast Open: clients (bit 1) and servers (bit 2) ---------------------------
fastopen=$(cat "$fastopen_file" 2>/dev/null || echo 0)
if (((fastopen & 3) == 3)); then
    echo "run.sh: TCP Fast Open on (net.ipv4.tcp_fastopen=$fastopen)" >&2
elif [[ $(id -u) -eq 0 ]] && echo $((fastopen | 3)) >"$fastopen_file" 2>/dev/null; then
    fastopen_before=$fastopen
    echo "run.sh: net.ipv4.tcp_fastopen set to $((fastopen | 3)) (was $fastopen) for this run," \
        "so a repeat start sends its TLS hello in the SYN" >&2
else
    echo "run.sh: net.ipv4.tcp_fastopen is $fastopen and cannot be set here (needs root):" \
        "the start-up rows run without TCP Fast Open" >&2
fi

# ---- a CA of this run's own and the server's certificate for 127.0.0.1 --------
(
    cd "$tmp"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -keyout ca.key -out ca.pem -subj "/CN=favorite network bench CA" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
    printf '%s\n' "subjectAltName=IP:127.0.0.1" "basicConstraints=CA:FALSE" \
        "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile server.ext -out server.pem 2>/dev/null
)

# ---- favorite-server on a filled database ---------------------------------------
echo "filling the database (1 000 and 100 000 sites, work accounts) ..." >&2
"$bench" --fill "$tmp/favorite.db"
"$server" --listen 127.0.0.1:0 --db "$tmp/favorite.db" --data "$root/server/data" \
    >"$tmp/server.out" 2>"$tmp/server.log" &
pids+=($!)
server_port=""
for _ in $(seq 100); do
    server_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/server.out")
    [[ -n "$server_port" ]] && break
    sleep 0.1
done
[[ -n "$server_port" ]] || { echo "run.sh: favorite-server did not start" >&2; cat "$tmp/server.log" >&2; exit 1; }

# ---- nginx in front, as the README's operator example, on three free ports -------
read -r h1_port h2_port http_port < <(python3 -c '
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])')
mkdir -p "$tmp/nginx"
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"  # its workers write the temp files below
location="location / {
            proxy_pass http://favorite;
            client_max_body_size 2m;
            proxy_http_version 1.1;
            proxy_set_header Connection \"\";
            proxy_set_header Host \$host;
        }"
cat >"$tmp/nginx/nginx.conf" <<CONF
daemon off;
$user_line
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;
    ssl_certificate $tmp/server.pem;
    ssl_certificate_key $tmp/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache shared:favorite:1m;
    upstream favorite {
        server 127.0.0.1:$server_port;
        keepalive 16;
    }
    server {
        listen 127.0.0.1:$h1_port ssl fastopen=256;
        $location
    }
    server {
        listen 127.0.0.1:$h2_port ssl http2 fastopen=256;
        $location
    }
    server {
        listen 127.0.0.1:$http_port fastopen=256;
        $location
    }
}
CONF
nginx -c "$tmp/nginx/nginx.conf" -p "$tmp/nginx" &
pids+=($!)
for _ in $(seq 50); do
    curl -sf -o /dev/null "http://127.0.0.1:$http_port/version.dat" && break
    sleep 0.1
done
for check in "$h1_port 1.1" "$h2_port 2"; do
    read -r port want <<<"$check"
    got=$(curl -sf --cacert "$tmp/ca.pem" -o /dev/null -w '%{http_version}' \
        "https://127.0.0.1:$port/version.dat") ||
        { echo "run.sh: nginx does not answer https on $port" >&2; cat "$tmp/nginx/error.log" >&2; exit 1; }
    [[ "$got" == "$want" ]] ||
        { echo "run.sh: port $port speaks HTTP/$got, not HTTP/$want" >&2; exit 1; }
done

command -v buku >/dev/null || echo "run.sh: buku is not installed: no comparison (scripts/setup)" >&2
echo "nginx $(nginx -v 2>&1 | sed 's/.*\///'), $(nproc) CPUs; round trips $rtts ms; protocols $protocols" >&2
"$bench" --plain-url "http://127.0.0.1:$server_port/" --nginx-http "$http_port" \
    --tls-h1 "$h1_port" --tls-h2 "$h2_port" --ca "$tmp/ca.pem" --proxy "$proxy" \
    --rtts "$rtts" --protocols "$protocols" --cap "$cap" --loopback-cap "$loopback_cap" \
    --repeats "$repeats" --lose-every "$lose_every" --scenarios "$scenarios" \
    --server-pid "${pids[0]}"
