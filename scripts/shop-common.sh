# Sourced by scripts/shop and scripts/shop-server after they set $root and
# sourced common.sh: builds what the shop needs, makes the seed state on the
# first start and starts our shop server on loopback.
#   $LUMIVOR_SHOP_STATE  the shop's state folder (default build/shop-state):
#                        its database and files; kept across starts
#   $LUMIVOR_SHOP_PORT   the HTTP port (default: any free port)

shop_state=${LUMIVOR_SHOP_STATE:-$build_base/shop-state}
shop_bin=$build_base/bin

# The seed users (tools/make_shop_seed.cpp) with their passwords.
shop_seed_users='alice_painter  Paint_2024!   made and owns the 25 products
bob_buyer      Buy_Art#2024  100.00 USD and 500.00 CNY to spend
carol_viewer   See@Shop2024  50.00 USD'

# shop_password USER: prints the seed user's password.
shop_password() {
  printf '%s\n' "$shop_seed_users" | awk -v u="$1" '$1 == u { print $2 }'
}

# shop_build TARGET...: configures build/ when needed (as scripts/run does)
# and builds the targets; the output goes to build/shop-build.log.
shop_build() {
  local log=$build_base/shop-build.log
  mkdir -p "$build_base"
  : >"$log"
  if [ ! -f "$build_base/build.ninja" ]; then
    echo "$shop_script: configuring $build_base"
    cmake -S "$root" -B "$build_base" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tree_flags[@]}" \
      -DLUMIVOR_TESTS=OFF -DLUMIVOR_BENCH=OFF >>"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }
  fi
  echo "$shop_script: building $* (output in $log)"
  if ! cmake --build "$build_base" --target "$@" --parallel "$jobs" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$shop_script: building failed; the whole output is in $log" >&2
    return 1
  fi
}

# shop_make_state: the seed data on the first start; the pages' pictures
# (www/shop/) drawn again at every start, so that a state made before them,
# or before their last change, shows the current ones.
shop_make_state() {
  if [ ! -f "$shop_state/shop.sqlite" ]; then
    echo "$shop_script: making the seed shop in $shop_state"
    "$shop_bin/make_shop_seed" "$shop_state" >/dev/null
  fi
  "$shop_bin/make_shop_pictures" "$shop_state/www/shop"
}

# shop_start: starts the server in the background on loopback with the time
# answers; sets shop_pid, shop_http, shop_sntp and shop_time once it listens.
shop_start() {
  local ports=$shop_state/server.ports line i
  : >"$ports"
  "$shop_bin/lumivor_shop_server" --state "$shop_state" --address 127.0.0.1 \
    --port "${LUMIVOR_SHOP_PORT:-0}" --sntp-port 0 --time-port 0 \
    >"$ports" 2>>"$shop_state/server.log" &
  shop_pid=$!
  shop_http= shop_sntp= shop_time=
  for i in $(seq 100); do
    while read -r line; do
      case $line in
        "http "*) shop_http=${line#http } ;;
        "sntp "*) shop_sntp=${line#sntp } ;;
        "time "*) shop_time=${line#time } ;;
      esac
    done <"$ports"
    [ -n "$shop_http" ] && return 0
    kill -0 "$shop_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$shop_script: the shop server did not start; see $shop_state/server.log" >&2
  kill "$shop_pid" 2>/dev/null || true
  return 1
}

shop_stop() {
  if [ -n "${shop_pid:-}" ]; then
    kill "$shop_pid" 2>/dev/null || true
    wait "$shop_pid" 2>/dev/null || true
    shop_pid=
  fi
}
