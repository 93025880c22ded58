#!/usr/bin/env bash
# Requests per second and latency of favorite-server on loopback, measured
# with wrk, in one run:
#   favorite_list of a 1000-item category, and favorite_site_add (each one
#   committed), on a SQLite database in a temporary folder;
#   the same two on every further database given with --db: a PostgreSQL URI
#   with one server process and with two (two wrk, one per process, at once),
#   a path with one process;
#   nginx serving the same favorite_list body as a static file, as the ceiling
#   of this machine.
# Not part of the test run.
#
#   bench/server/run.sh [--smoke] [--db URI]... [BUILD_DIR]   (default: build/)
#   DURATION=10s CONNECTIONS=8 THREADS=2 ITEMS=1000 bench/server/run.sh
#   scripts/pg-throwaway sh -c 'bench/server/run.sh --db "$FAVORITE_TEST_PG_URI"'
#
# --smoke runs every measurement for a second on 100 items, so a change that
# breaks one shows in CI; any measurement with error answers fails the run.
#
# Needs wrk, nginx (Debian: nginx-light), curl, awk and python3:
#   apt-get install wrk nginx-light curl python3
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
duration=${DURATION:-10s}
connections=${CONNECTIONS:-8}
threads=${THREADS:-2}
items=${ITEMS:-1000}

extra_dbs=()
build=$root/build
while (($# > 0)); do
    case "$1" in
        --db) [[ $# -ge 2 ]] || { echo "run.sh: --db needs a value" >&2; exit 2; }
              extra_dbs+=("$2"); shift 2 ;;
        --db=*) extra_dbs+=("${1#--db=}"); shift ;;
        --smoke) duration=1s; items=100; connections=2; threads=1; shift ;;
        -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
        *) build=$1; shift ;;
    esac
done

server="$build/server/favorite-server"
fill="$build/bench/server/favorite-server-bench-fill"
for tool in "$server" "$fill"; do
    [[ -x "$tool" ]] || { echo "run.sh: $tool is not built (cmake --build $build)" >&2; exit 1; }
done
for cmd in wrk nginx curl awk python3; do
    command -v "$cmd" >/dev/null ||
        { echo "run.sh: $cmd is missing (apt-get install wrk nginx-light curl python3)" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

# Starts a server on a free port for database $1, its log in a file as an
# operator's would be; sets $port and adds its pid to $pids.
start_server() {
    local db=$1 n=${#pids[@]}
    # The adds measured run past any sensible limit on a user's items.
    "$server" --listen 127.0.0.1:0 --db "$db" --data "$root/server/data" \
        --max-items-per-category 100000000 --max-items-per-user 100000000 \
        >"$tmp/server$n.out" 2>"$tmp/server$n.log" &
    pids+=($!)
    port=""
    for _ in $(seq 100); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/server$n.out" 2>/dev/null)
        [[ -n "$port" ]] && return 0
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    echo "run.sh: the server on $db did not start" >&2
    cat "$tmp/server$n.log" >&2
    return 1
}

stop_servers() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    pids=()
}

# Fills a category of $items items through the server at $1 as user $2; sets
# $list_path and $add_path (path and query, without the base) and $cookie,
# the session every request of the account needs (without it every answer
# is 401).
fill_category() {
    local base=$1 user=$2
    "$fill" "$base" "$items" "$user" >"$tmp/urls"
    list_path=$(sed -n 's/^LIST_URL=//p' "$tmp/urls"); list_path=${list_path#"$base"}
    add_path=$(sed -n 's/^ADD_URL=//p' "$tmp/urls"); add_path=${add_path#"$base"}
    cookie=$(sed -n 's/^COOKIE=//p' "$tmp/urls")
    [[ -n "$cookie" ]] || { echo "run.sh: the fill got no session cookie" >&2; exit 1; }
}

# wrk's figures from its output: requests/s, then the average, median and
# 99th percentile latency; "-" for each when wrk saw error answers.
figures() {
    awk '
        /Non-2xx|Socket errors: connect [1-9]/ { errors = 1 }
        /^Requests\/sec:/ { rate = $2 }
        /^    Latency / && !avg { avg = $2 }
        /^     50%/ { p50 = $2 }
        /^     99%/ { p99 = $2 }
        END {
            if (errors || rate == "") print "- - - -"
            else print rate, avg, p50, p99
        }' "$@"
}

rows=()
# One wrk on one URL; appends a row "label rate avg p50 p99".
measure() {
    local label=$1 url=$2
    wrk -t"$threads" -c"$connections" -d"$duration" --latency -H "Cookie: $cookie" "$url" \
        >"$tmp/wrk.out" 2>&1 || true
    rows+=("$label|$(figures "$tmp/wrk.out")")
    [[ "${rows[-1]}" != *"- - - -" ]] || { echo "run.sh: wrk saw errors for $label:" >&2; cat "$tmp/wrk.out" >&2; }
}

# Two wrk at once, one per server, half the connections each; the rates add
# up, the latencies are those of the slower half.
measure_pair() {
    local label=$1 url1=$2 url2=$3 half=$(((connections + 1) / 2))
    wrk -t1 -c"$half" -d"$duration" --latency -H "Cookie: $cookie" "$url1" >"$tmp/wrk1.out" 2>&1 &
    local first=$!
    wrk -t1 -c"$half" -d"$duration" --latency -H "Cookie: $cookie" "$url2" >"$tmp/wrk2.out" 2>&1 || true
    wait "$first" || true
    local a b
    a=$(figures "$tmp/wrk1.out")
    b=$(figures "$tmp/wrk2.out")
    rows+=("$label|$(awk -v a="$a" -v b="$b" '
        function ms(t) {  # wrk prints us, ms or s
            if (t ~ /us$/) return t / 1000
            if (t ~ /ms$/) return t + 0
            if (t ~ /s$/) return t * 1000
            return t
        }
        BEGIN {
            split(a, x, " "); split(b, y, " ")
            if (x[1] == "-" || y[1] == "-") { print "- - - -"; exit }
            printf "%.2f %.2fms %.2fms %.2fms\n", x[1] + y[1], \
                (ms(x[2]) > ms(y[2]) ? ms(x[2]) : ms(y[2])), \
                (ms(x[3]) > ms(y[3]) ? ms(x[3]) : ms(y[3])), \
                (ms(x[4]) > ms(y[4]) ? ms(x[4]) : ms(y[4]))
        }')")
}

skip() { rows+=("$1|skipped - - -"); }

# ---- SQLite, the default ------------------------------------------------------
echo "SQLite: filling a category with $items items ..."
start_server "$tmp/bench.db"
base="http://127.0.0.1:$port/"
fill_category "$base" bench
mkdir -p "$tmp/www"
# nginx started as root reads files as its worker user (nobody).
chmod 755 "$tmp" "$tmp/www"
curl -sf -H "Cookie: $cookie" -o "$tmp/www/list.txt" "$base$list_path"
body_bytes=$(stat -c %s "$tmp/www/list.txt")
lines=$(grep -c -e '^FOLDER,' -e '^SITE,' "$tmp/www/list.txt" || true)
[[ "$lines" -eq "$items" ]] || { echo "run.sh: the list has $lines items, not $items" >&2; exit 1; }

echo "wrk -t$threads -c$connections -d$duration on $(nproc) CPUs (wrk shares them)"
measure "favorite_list, SQLite" "$base$list_path"
measure "favorite_site_add, SQLite" "$base$add_path"
sqlite_sites=$(curl -sf -H "Cookie: $cookie" "$base$list_path" | grep -c '^SITE,' || true)
stop_servers

# ---- nginx, a static file of the same body ------------------------------------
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
pids+=($!)
for _ in $(seq 50); do
    curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/list.txt" && break
    sleep 0.1
done
cmp -s <(curl -sf "http://127.0.0.1:$nginx_port/list.txt") "$tmp/www/list.txt" ||
    { echo "run.sh: nginx does not serve the list" >&2; exit 1; }
measure "nginx, static file of the same body" "http://127.0.0.1:$nginx_port/list.txt"
stop_servers

# ---- further databases --------------------------------------------------------
postgres_given=0
for db in "${extra_dbs[@]}"; do
    user="bench$$x${#rows[@]}"  # a new user each run: a user has ten categories at most
    case "$db" in
        postgresql://*|postgres://*)
            postgres_given=1
            label="PostgreSQL ${db%%\?*}"
            label=${label/\/\/*@/\/\/}  # no password in the table
            echo "$label: filling a category with $items items ..."
            start_server "$db" || { skip "favorite_list, $label, 1 process"; continue; }
            base="http://127.0.0.1:$port/"
            fill_category "$base" "$user"
            # Both list runs before the adds, which go into the same category
            # and would make its list many times longer than $items.
            measure "favorite_list, $label, 1 process" "$base$list_path"
            start_server "$db"
            second="http://127.0.0.1:$port/"
            measure_pair "favorite_list, $label, 2 processes" "$base$list_path" "$second$list_path"
            measure "favorite_site_add, $label, 1 process" "$base$add_path"
            measure_pair "favorite_site_add, $label, 2 processes" "$base$add_path" "$second$add_path"
            stop_servers
            ;;
        *)
            label="SQLite $db"
            echo "$label: filling a category with $items items ..."
            start_server "$db"
            base="http://127.0.0.1:$port/"
            fill_category "$base" "$user"
            measure "favorite_list, $label" "$base$list_path"
            measure "favorite_site_add, $label" "$base$add_path"
            stop_servers
            ;;
    esac
done
if ((postgres_given == 0)); then
    for what in "favorite_list" "favorite_site_add"; do
        for processes in "1 process" "2 processes"; do
            skip "$what, PostgreSQL, $processes"
        done
    done
fi

# ---- the table ------------------------------------------------------------------
printf '\nfavorite_list body: %s items, %s bytes\n' "$items" "$body_bytes"
printf '%-66s %12s %10s %10s %10s\n' "request" "requests/s" "avg" "median" "99%"
for row in "${rows[@]}"; do
    label=${row%%|*}
    read -r rate avg p50 p99 <<<"${row#*|}"
    printf '%-66s %12s %10s %10s %10s\n' "$label" "$rate" "$avg" "$p50" "$p99"
done
if ((postgres_given == 0)); then
    echo "(PostgreSQL rows skipped: no --db postgresql://… given)"
fi

# Ratios against nginx and against SQLite's adds.
rate_of() {
    local row
    for row in "${rows[@]}"; do
        [[ "${row%%|*}" == "$1" ]] && { read -r r _ <<<"${row#*|}"; echo "$r"; return; }
    done
    echo "-"
}
nginx_rate=$(rate_of "nginx, static file of the same body")
sqlite_add=$(rate_of "favorite_site_add, SQLite")
echo
for row in "${rows[@]}"; do
    label=${row%%|*}
    read -r rate _ <<<"${row#*|}"
    [[ "$rate" =~ ^[0-9.]+$ ]] || continue
    if [[ "$label" == favorite_list,* ]]; then
        awk -v r="$rate" -v n="$nginx_rate" -v l="$label" \
            'BEGIN { if (n > 0) printf "%-66s %5.0f%% of nginx'"'"'s rate\n", l, 100 * r / n }'
    elif [[ "$label" == favorite_site_add,*PostgreSQL* ]]; then
        awk -v r="$rate" -v s="$sqlite_add" -v l="$label" \
            'BEGIN { if (s > 0) printf "%-66s %5.2fx SQLite'"'"'s adds\n", l, r / s }'
    fi
done
echo "goals: favorite_list on PostgreSQL at least 50% of nginx; adds on PostgreSQL at least SQLite's"
echo "sites in the SQLite category after its add run: $sqlite_sites"
for row in "${rows[@]}"; do
    if [[ "$row" == *"- - - -" && "$row" != *"|skipped"* ]]; then
        echo "run.sh: failed: ${row%%|*}" >&2
        exit 1
    fi
done
