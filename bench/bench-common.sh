# Sourced by the benchmark scripts: a free local port, and the wait for a
# server to answer.

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# wait_for URL: until the URL answers with 200, for up to 30 s; the script
# ends when it does not.
wait_for() {
  for _ in $(seq 150); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "$1")" = 200 ] && return 0
    sleep 0.2
  done
  echo "no answer from $1" >&2
  exit 1
}
