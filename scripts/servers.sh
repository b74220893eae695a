#!/usr/bin/env bash
# Starts, stops and reports the loopback servers the netcask tests talk to.
# Every server listens on 127.0.0.1 only, on these fixed ports:
#   18080  nginx HTTP: /files/ (Last-Modified), /dav/ (PUT, DELETE),
#          /basic/ (Basic auth: kit:secret, user24:abcdefghijklmnopq),
#          /cookie (sets cookies), a missing file is any other name
#   18443  nginx HTTPS, certificate for 127.0.0.1/localhost from the test CA
#   18444  nginx HTTPS, self-signed certificate nobody trusts
#   18081  lighttpd: /digest/ (Digest auth: kit:secret, realm "kit"),
#          static files with Range and If-Modified-Since (304)
#   18021  pyftpdlib FTP (scripts/servers/ftpd.py), anonymous login (writable),
#          passive ports 18100-18199, anonymous passwords in log/ftp-passwords.log
#   18090  the fault server (scripts/servers/faultd.py)
#   18070  gophernicus Gopher (through scripts/servers/inetd.py)
#   18079  efingerd Finger (through scripts/servers/inetd.py)
#   18108  dante SOCKS5, to loopback destinations only
#   18025  SMTP sink (scripts/servers/smtpsink.py), messages in $VX_SERVERS_DIR/mail
# Scratch files (documents, certificates, logs, pid files) live in
# $VX_SERVERS_DIR, default <repo>/build/servers; the CA certificate the
# tests trust is $VX_SERVERS_DIR/tls/ca.pem. `start` writes the ports and
# paths to $VX_SERVERS_DIR/servers.env. `start` is idempotent and returns
# once every server answers; `stop` ends every server that `start` started.
# The ports are fixed, so one set of servers serves every working tree of
# the user: a `start` that finds them running from another tree's scratch
# dir (named in /tmp/vx-servers-<uid>.owner) writes a servers.env that
# points there and starts nothing; `stop` there stops nothing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${VX_SERVERS_DIR:-$top/build/servers}
here=$top/scripts/servers
# Debian's python3 (with python3-pyftpdlib), not one earlier on PATH.
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
SOCKD=$(command -v danted || command -v sockd || echo danted)

HTTP_PORT=18080 HTTPS_PORT=18443 HTTPS_BAD_PORT=18444 LIGHTTPD_PORT=18081
FTP_PORT=18021 FAULT_PORT=18090 GOPHER_PORT=18070 FINGER_PORT=18079 SOCKS_PORT=18108 SMTP_PORT=18025
NAMES=(nginx lighttpd ftp faultd gopher finger socks smtp)
# Servers without which the suite cannot run; a failure of the others is
# reported and their tests skip.
CORE=" nginx lighttpd ftp faultd "
# Gophernicus runs as nobody, who may not reach a scratch dir under a private
# home; as root its documents live in a world-readable place of their own.
gopher_root=$dir/gopher
[ "$(id -u)" -eq 0 ] && gopher_root=/tmp/vx-gopher-root

port_of() {
  case $1 in
    nginx) echo $HTTP_PORT ;; lighttpd) echo $LIGHTTPD_PORT ;; ftp) echo $FTP_PORT ;;
    faultd) echo $FAULT_PORT ;; gopher) echo $GOPHER_PORT ;; finger) echo $FINGER_PORT ;;
    socks) echo $SOCKS_PORT ;; smtp) echo $SMTP_PORT ;;
  esac
}

alive() {   # alive NAME: its pid file names a live process
  local f=$dir/run/$1.pid
  [ -s "$f" ] && kill -0 "$(cat "$f")" 2>/dev/null
}

answers() {   # answers PORT: something accepts connections on 127.0.0.1:PORT
  "$PY" - "$1" <<'PY' 2>/dev/null
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
s.close()
PY
}

wait_for() {   # wait_for NAME PORT
  for _ in $(seq 100); do
    if answers "$2"; then return 0; fi
    sleep 0.1
  done
  echo "servers: $1 does not answer on 127.0.0.1:$2" >&2
  return 1
}

make_files() {   # documents and credentials, made once (a running test may be reading them)
  mkdir -p "$dir"/{run,log,www/files,www/dav,www/basic,www/digest,ftp/pub,gopher,tls,nginx-tmp,mail}
  chmod 0777 "$dir/www/dav" "$dir/ftp" "$dir/ftp/pub" "$dir/nginx-tmp"
  local f=$dir/www/files
  if [ ! -s "$dir/ready" ]; then
    printf 'hello from nginx\n' > "$f/hello.txt"
    touch -d '2020-01-02 03:04:05 UTC' "$f/hello.txt"
    head -c 1048576 /dev/urandom > "$f/1m.bin"
    : > "$f/empty.txt"
    printf '0123456789abcdefghijklmnopqrstuvwxyz\n' > "$f/range.txt"
    printf 'basic secret\n' > "$dir/www/basic/secret.txt"
    printf 'digest secret\n' > "$dir/www/digest/secret.txt"
    printf 'ftp file contents\n' > "$dir/ftp/pub/hello.txt"
    touch -d '2021-03-04 05:06:07 UTC' "$dir/ftp/pub/hello.txt"
    make_gopher
    # Basic: kit:secret and a 24-character credential user24:abcdefghijklmnopq.
    {
      printf 'kit:%s\n' "$(openssl passwd -apr1 secret)"
      printf 'user24:%s\n' "$(openssl passwd -apr1 abcdefghijklmnopq)"
    } > "$dir/htpasswd"
    printf 'kit:kit:%s\n' "$(printf 'kit:kit:secret' | md5sum | cut -d' ' -f1)" > "$dir/htdigest"
    make_tls
    echo 1 > "$dir/ready"
  fi
}

make_gopher() {
  mkdir -p "$gopher_root"
  chmod 0755 "$gopher_root"
  printf 'iHello from gopher\tfake\t(NULL)\t0\n0hello\t/hello.txt\t127.0.0.1\t%s\n' "$GOPHER_PORT" > "$gopher_root/gophermap"
  printf 'gopher text\n' > "$gopher_root/hello.txt"
  chmod 0644 "$gopher_root/gophermap" "$gopher_root/hello.txt"
}

make_tls() {
  local t=$dir/tls
  [ -s "$t/server.pem" ] && [ -s "$t/self.pem" ] && return 0
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=netcask test CA" \
    -keyout "$t/ca.key" -out "$t/ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$t/server.key" -out "$t/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$t/ext.cnf"
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial \
    -days 3650 -extfile "$t/ext.cnf" -out "$t/server.pem" >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$t/self.key" -out "$t/self.pem" >/dev/null 2>&1
}

nginx_conf() {
  local user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user root root;"
  cat > "$dir/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 1;
pid $dir/run/nginx.pid;
error_log $dir/log/nginx-error.log warn;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $dir/nginx-tmp/body;
  proxy_temp_path $dir/nginx-tmp/proxy;
  fastcgi_temp_path $dir/nginx-tmp/fastcgi;
  uwsgi_temp_path $dir/nginx-tmp/uwsgi;
  scgi_temp_path $dir/nginx-tmp/scgi;
  types { text/plain txt; application/octet-stream bin; }
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$HTTP_PORT;
    root $dir/www;
    location /dav/ {
      dav_methods PUT DELETE;
      create_full_put_path on;
      dav_access user:rw group:r all:r;
      client_max_body_size 0;
    }
    location /basic/ {
      auth_basic "kit";
      auth_basic_user_file $dir/htpasswd;
    }
    location = /cookie {
      add_header Set-Cookie "kitpersist=v1; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Path=/";
      add_header Set-Cookie "kitsession=s1; Path=/";
      default_type text/plain;
      return 200 "cookies set\n";
    }
    location = /echo-cookie {
      default_type text/plain;
      return 200 "cookie=\$http_cookie\n";
    }
    location = /echo-headers {
      default_type text/plain;
      return 200 "ua=\$http_user_agent accept=\$http_accept auth=\$http_authorization\n";
    }
  }
  server {
    listen 127.0.0.1:$HTTPS_PORT ssl;
    ssl_certificate $dir/tls/server.pem;
    ssl_certificate_key $dir/tls/server.key;
    root $dir/www;
  }
  server {
    listen 127.0.0.1:$HTTPS_BAD_PORT ssl;
    ssl_certificate $dir/tls/self.pem;
    ssl_certificate_key $dir/tls/self.key;
    root $dir/www;
  }
}
CONF
}

lighttpd_conf() {
  cat > "$dir/lighttpd.conf" <<CONF
server.document-root = "$dir/www"
server.bind = "127.0.0.1"
server.port = $LIGHTTPD_PORT
server.pid-file = "$dir/run/lighttpd.pid"
server.errorlog = "$dir/log/lighttpd-error.log"
server.modules = ( "mod_auth", "mod_authn_file" )
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "$dir/htdigest"
auth.require = ( "/digest/" => ( "method" => "digest", "realm" => "kit", "require" => "valid-user" ) )
mimetype.assign = ( ".txt" => "text/plain", "" => "application/octet-stream" )
CONF
}

sockd_conf() {
  local users=""
  [ "$(id -u)" -eq 0 ] && users=$'user.privileged: root\nuser.unprivileged: nobody'
  cat > "$dir/sockd.conf" <<CONF
logoutput: $dir/log/sockd.log
internal: 127.0.0.1 port = $SOCKS_PORT
external: 127.0.0.1
clientmethod: none
socksmethod: none
$users
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect
  log: connect }
socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }
CONF
}

start_one() {
  local name=$1 port
  port=$(port_of "$name")
  if alive "$name" && answers "$port"; then return 0; fi
  case $name in
    nginx)
      nginx_conf
      nginx -c "$dir/nginx.conf" -p "$dir" >/dev/null 2>"$dir/log/nginx-start.log" ;;
    lighttpd)
      lighttpd_conf
      lighttpd -f "$dir/lighttpd.conf" >/dev/null 2>"$dir/log/lighttpd-start.log" ;;
    ftp)
      nohup "$PY" "$here/ftpd.py" "$FTP_PORT" "$dir/ftp" "$dir/log/ftp-passwords.log" \
        >"$dir/log/ftp.log" 2>&1 &
      echo $! > "$dir/run/ftp.pid" ;;
    faultd)
      nohup "$PY" "$here/faultd.py" "$FAULT_PORT" >"$dir/log/faultd.log" 2>&1 &
      echo $! > "$dir/run/faultd.pid" ;;
    gopher)
      nohup "$PY" "$here/inetd.py" "$GOPHER_PORT" "$dir/run/gopher.pid" \
        gophernicus -h 127.0.0.1 -p "$GOPHER_PORT" -r "$gopher_root" -nu -nv >"$dir/log/gopher.log" 2>&1 &
      for _ in $(seq 50); do [ -s "$dir/run/gopher.pid" ] && break; sleep 0.1; done ;;
    finger)
      nohup "$PY" "$here/inetd.py" "$FINGER_PORT" "$dir/run/finger.pid" efingerd -n -u \
        >"$dir/log/finger.log" 2>&1 &
      for _ in $(seq 50); do [ -s "$dir/run/finger.pid" ] && break; sleep 0.1; done ;;
    smtp)
      nohup "$PY" "$here/smtpsink.py" "$SMTP_PORT" "$dir/mail" >"$dir/log/smtp.log" 2>&1 &
      echo $! > "$dir/run/smtp.pid" ;;
    socks)
      sockd_conf
      "$SOCKD" -f "$dir/sockd.conf" -p "$dir/run/socks.pid" -D >/dev/null 2>"$dir/log/sockd-start.log" ;;
  esac
  wait_for "$name" "$port"
}

owner_file=/tmp/vx-servers-$(id -u).owner

write_env() {   # write_env SERVERS_DIR: the env file of this tree, naming that dir
  local d=$1
  mkdir -p "$dir"
  cat > "$dir/servers.env" <<ENV
VX_SERVERS_DIR=$d
VX_HTTP_PORT=$HTTP_PORT
VX_HTTPS_PORT=$HTTPS_PORT
VX_HTTPS_BAD_PORT=$HTTPS_BAD_PORT
VX_LIGHTTPD_PORT=$LIGHTTPD_PORT
VX_FTP_PORT=$FTP_PORT
VX_FAULT_PORT=$FAULT_PORT
VX_GOPHER_PORT=$GOPHER_PORT
VX_FINGER_PORT=$FINGER_PORT
VX_SOCKS_PORT=$SOCKS_PORT
VX_SMTP_PORT=$SMTP_PORT
VX_CA_FILE=$d/tls/ca.pem
ENV
}

stop_one() {
  local name=$1 f=$dir/run/$1.pid pid
  [ -s "$f" ] || return 0
  pid=$(cat "$f")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$f"
}

case ${1:-} in
  start)
    if [ -s "$owner_file" ]; then
      other=$(cat "$owner_file")
      if [ "$other" != "$dir" ] && [ -d "$other/run" ] && VX_SERVERS_DIR=$other "$0" status >/dev/null 2>&1; then
        write_env "$other"
        echo "servers: already running from $other; using them (env in $dir/servers.env)"
        exit 0
      fi
    fi
    mkdir -p "$dir"
    make_files
    [ -s "$gopher_root/hello.txt" ] || make_gopher
    failed=0
    for n in "${NAMES[@]}"; do
      if ! start_one "$n"; then
        case $CORE in
          *" $n "*) failed=1 ;;
          *) echo "servers: $n is not available; its tests will skip" >&2 ;;
        esac
      fi
    done
    write_env "$dir"
    echo "$dir" > "$owner_file"
    [ $failed -eq 0 ] && echo "servers: all answering (env in $dir/servers.env)"
    exit $failed ;;
  stop)
    for n in "${NAMES[@]}"; do stop_one "$n"; done
    if [ -s "$owner_file" ] && [ "$(cat "$owner_file")" = "$dir" ]; then rm -f "$owner_file"; fi
    echo "servers: stopped" ;;
  status)
    rc=0
    for n in "${NAMES[@]}"; do
      p=$(port_of "$n")
      if alive "$n" && answers "$p"; then echo "$n: running on 127.0.0.1:$p"; else echo "$n: not running"; rc=1; fi
    done
    exit $rc ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2 ;;
esac
