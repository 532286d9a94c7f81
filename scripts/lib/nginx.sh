# Runs nginx as the calling user on a free loopback port, everything it writes kept in one folder.
# Source this file, then:
#   nginx_start ROOT WORK [RATE]   serves ROOT at /; again at /slow/ limited to RATE per
#                                  connection (default 1m, nginx's notation); and again at /named/
#                                  with a Content-Disposition file name taken, still %-escaped, from
#                                  the query's "name". WORK holds the configuration, logs and pid
#                                  file. Sets NGINX_PORT and NGINX_PID. NGINX_WANT_PORT asks for
#                                  that port instead of a free one (failing when it is taken).
#   nginx_stop                     stops it and waits for it to end.
# $WORK/logs/access.log has one line per request: "<uri> <status> <Range header>".

nginx_binary() {
  command -v nginx 2>/dev/null || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; }
}

# The lines every configuration shares: one foreground process whose files stay in WORK, and,
# inside http, temporary files there too.
nginx_process_config() {
  local work="$1"
  cat <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
CONF
}

nginx_temp_paths() {
  local work="$1"
  cat <<CONF
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
CONF
}

# Called by nginx_start; a script may define its own after sourcing this file.
nginx_write_config() {
  local root="$1" work="$2" rate="$3" port="$4"
  cat >"$work/nginx.conf" <<CONF
$(nginx_process_config "$work")
events { worker_connections 64; }
http {
  log_format ranges '\$request_uri \$status "\$http_range"';
  access_log $work/logs/access.log ranges;
$(nginx_temp_paths "$work")
  # The types a page needs (a browser applies no stylesheet served as octet-stream); every other
  # file goes out as bytes.
  types {
    text/html html;
    text/css css;
    text/javascript js;
  }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location /slow/ {
      alias $root/;
      limit_rate $rate;
    }
    location /named/ {
      alias $root/;
      add_header Content-Disposition "attachment; filename=\"\$arg_name\"";
    }
  }
}
CONF
}

# True once something accepts connections on the port.
nginx_port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

nginx_start() {
  local root="$1" work="$2" rate="${3:-1m}" binary attempt port
  binary="$(nginx_binary)" || { echo "nginx is not installed" >&2; return 1; }
  mkdir -p "$work/logs" "$work/tmp"
  for attempt in $(seq 1 20); do
    port="${NGINX_WANT_PORT:-$((20000 + RANDOM % 40000))}"
    if nginx_port_open "$port"; then
      [ -z "${NGINX_WANT_PORT:-}" ] && continue
      echo "port $port is taken" >&2
      return 1
    fi
    nginx_write_config "$root" "$work" "$rate" "$port"
    "$binary" -p "$work" -c "$work/nginx.conf" -e "$work/logs/error.log" &
    NGINX_PID=$!
    # Ready once the port answers; gone when the port was taken in the meantime.
    while kill -0 "$NGINX_PID" 2>/dev/null; do
      if nginx_port_open "$port"; then
        NGINX_PORT=$port
        return 0
      fi
      sleep 0.05
    done
    wait "$NGINX_PID" 2>/dev/null
  done
  echo "nginx did not start; see $work/logs/error.log" >&2
  return 1
}

nginx_stop() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill -TERM "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}
