"""Shared fixtures of the end-to-end tests: a program directory laid out by
scripts/layout in a temporary folder, and the programs run under Wine in the
prefix that scripts/test prepared."""
import contextlib
import os
import pathlib
import queue
import re
import signal
import socket
import subprocess
import threading
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VARNE_BUILD", ROOT / "build"))
TOOLS = BUILD / "tests" / "tools"


def win_path(path):
    """The Windows name under which Wine's drive Z: shows a Unix path."""
    return "Z:" + str(path).replace("/", "\\")


def wine(args, timeout=60, **kwargs):
    """Runs a Windows program to its end; its output is captured."""
    return subprocess.run(["timeout", "-k", "5", str(timeout), "wine", *map(str, args)],
                          capture_output=True, timeout=timeout + 10, **kwargs)


def end_program(process):
    """Kills a program started under `timeout`, which leads a process group of
    its own: killing the group ends the Windows program, not only its wrapper."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


def list_processes():
    """(pid, parent pid, file name) of every process in the prefix."""
    done = wine([TOOLS / "processtool.exe", "list"])
    rows = []
    for line in done.stdout.decode(errors="replace").splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            rows.append((int(parts[0]), int(parts[1]), parts[2].strip()))
    return rows


class Program:
    """A laid-out program directory and the varne.exe inside it."""

    def __init__(self, directory):
        self.dir = directory
        self.exe = directory / "varne.exe"

    def run(self, *args, timeout=60):
        """Runs varne.exe with the arguments; returns (full exit code, stdout bytes)."""
        code_file = self.dir / "exitcode.txt"
        code_file.unlink(missing_ok=True)
        command = [TOOLS / "exitcode.exe", win_path(code_file), win_path(self.exe), *args]
        done = wine(command, timeout=timeout)
        assert code_file.exists(), done.stderr.decode(errors="replace")
        return int(code_file.read_text().strip()), done.stdout

    def ini(self, name="Config/Varne.ini"):
        return self.dir / name

    def set_ini(self, lines, name="Config/Varne.ini"):
        """Writes an INI file from lines, with CR LF line ends, in GBK."""
        self.ini(name).write_bytes("".join(line + "\r\n" for line in lines).encode("gbk"))

    def error_log(self):
        path = self.dir / "error.log"
        return path.read_bytes() if path.exists() else b""


@pytest.fixture
def program(tmp_path):
    directory = tmp_path / "Varne"
    subprocess.run([ROOT / "scripts" / "layout", directory, BUILD], check=True)
    return Program(directory)


def free_port():
    with socket.socket() as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


def wait_for(condition, timeout=30, step=0.2):
    """Polls the condition until it gives a true value or the time is up; its
    last value is the result."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return True
    except OSError:
        return False


# PHP pages that both FastCGI test modules serve: the request as PHP sees
# it (as JSON, with the body's length and md5), a 1 MiB page and a greeting.
PHP_SCRIPTS = {
    "echo.php": """<?php
$input = file_get_contents("php://input");
header("Content-Type: application/json");
echo json_encode(["get" => $_GET, "post" => $_POST, "server" => $_SERVER,
                  "input_length" => strlen($input), "input_md5" => md5($input)]);
""",
    "large.php": """<?php
echo str_repeat("0123456789abcdef", 65536);
""",
    "hello.php": """<?php
echo "hello world";
""",
}


@contextlib.contextmanager
def php_cgi_running(base, scripts):
    """php-cgi on a free loopback port serving the scripts from base/site,
    for the length of the with block.
    It receives the Windows names of the scripts in SCRIPT_FILENAME: in its
    working folder each such name is a link to the script, spelt with one
    backslash before the script's name ("Z:\\...\\site\\name") and with two, as
    a site whose root ends in a backslash gives it. Gives (site, port)."""
    site, names = base / "site", base / "names"
    site.mkdir()
    names.mkdir()
    root = win_path(site)
    for name, text in scripts.items():
        (site / name).write_text(text)
        for spelling in (root + "\\" + name, root + "\\\\" + name):
            os.symlink(site / name, names / spelling)
    port = free_port()
    env = {"PATH": os.environ["PATH"], "PHP_FCGI_MAX_REQUESTS": "0", "PHP_FCGI_CHILDREN": "4"}
    process = subprocess.Popen(["php-cgi", "-d", "post_max_size=64M", "-d", "log_errors=On", "-d",
                                "display_errors=Off", "-b", f"127.0.0.1:{port}"], cwd=names, env=env,
                               stdout=subprocess.DEVNULL)
    try:
        wait_for(lambda: listening(port), timeout=10, step=0.1)
        yield site, port
    finally:
        process.terminate()
        process.wait(timeout=10)


class LineReader:
    """A running test program's output lines in a queue (decoded by the
    subclass's decode); its standard input for commands."""

    def start_reading(self, process):
        self.process = process
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(self.decode(raw))
        self.lines.put(None)

    def ended_detail(self):
        return ""

    def expect(self, pattern, timeout=20):
        """Waits for a line matching the pattern; earlier lines are kept."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line like {pattern!r}; saw {self.seen}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"program ended before {pattern!r}; saw {self.seen}{self.ended_detail()}")
            self.seen.append(line)
            match = re.fullmatch(pattern, line)
            if match:
                return match

    def drain(self, seconds):
        """Collects the lines printed within the next seconds."""
        end = time.monotonic() + seconds
        lines = []
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                continue
            if line is None:
                break
            self.seen.append(line)
            lines.append(line)
        return lines

    def command(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()


def lay_out_program(directory):
    """A fresh program directory with the built programs and the default site."""
    subprocess.run([ROOT / "scripts" / "layout", directory, BUILD], check=True)
    return Program(directory)


WORKER_SETTINGS = {
    "Listen": {"Port": "80"},
    "Performance": {"WorkerThreads": "4", "Connections": "64", "MaxConn": "64", "KeepAlive": "0",
                    "Buffer": "10240", "FileMapping": "16"},
    "Settings": {"WriteAccessLog": "True", "EnableGZIP": "True", "GZIPCompressLevel": "3",
                 "GatewayTimeout": "30000", "Debug": "True", "ServerAdmin": "webmaster",
                 "DirectoryListing": "True", "LoadedPlugins": ""},
    "Handler": {"reg_ext": ""},
}


def write_worker_settings(program, port, changes=None):
    """Config\\Varne.ini with small counts, the port, and the changes
    ({section: {key: value}}) laid over them."""
    sections = {name: dict(keys) for name, keys in WORKER_SETTINGS.items()}
    sections["Listen"]["Port"] = str(port)
    for name, keys in (changes or {}).items():
        sections.setdefault(name, {}).update(keys)
    lines = []
    for name, keys in sections.items():
        lines += [f"[{name}]", *(f"{key}={value}" for key, value in keys.items()), ""]
    program.set_ini(lines)


def write_site(program, file_name, host, doc_root, default_pages="index.html", run_level=None, extra=()):
    """A site file in Hosts\\."""
    lines = ["[VirtualHost]", f"host={host}", f"doc_root={doc_root}", f"default_pages={default_pages}"]
    if run_level is not None:
        lines.append(f"run_level={run_level}")
    program.set_ini([*lines, *extra], name=f"Hosts/{file_name}")


class Worker:
    """varne.exe /worker serving its program directory on its own port."""

    def __init__(self, program, port):
        self.program = program
        self.port = port
        self.process = None

    def pid_file_state(self):
        """(modification time, content) of the pid file, or None without one."""
        path = self.program.dir / "Varne.pid"
        try:
            return path.stat().st_mtime_ns, path.read_bytes()
        except OSError:
            return None

    def start(self, timeout=60):
        """Starts the worker and waits until it accepts connections and has
        written its pid file, which it does a moment after it holds the port."""
        earlier_pid_file = self.pid_file_state()
        self.process = subprocess.Popen(["timeout", "-k", "5", "1800", "wine", str(self.program.exe), "/worker"],
                                        cwd=self.program.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while True:
            pid_file = self.pid_file_state()
            if pid_file not in (None, earlier_pid_file) and pid_file[1].isdigit():
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return self
                except OSError:
                    pass
            assert self.process.poll() is None, (
                f"the worker ended with {self.process.returncode}: {self.program.error_log()!r}")
            assert time.monotonic() < deadline, "the worker did not accept connections in time"
            time.sleep(0.2)

    def stop(self):
        pid = (self.program.dir / "Varne.pid").read_text().strip() if (self.program.dir / "Varne.pid").exists() else ""
        if pid and self.process.poll() is None:
            wine([TOOLS / "processtool.exe", "kill", pid, 1], timeout=30)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            end_program(self.process)

    def connect(self, timeout=20):
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def access_log(self):
        """The access log's lines without their time stamps."""
        lines = []
        for path in sorted((self.program.dir / "WebLogs").glob("Access_*.log")):
            lines += path.read_bytes().decode("gbk").split("\r\n")[:-1]
        return [re.sub(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - - ", "", line) for line in lines]

    def error_log(self):
        """The error log's messages without their time stamps."""
        lines = self.program.error_log().decode("gbk").split("\r\n")[:-1]
        return [re.sub(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - - ", "", line) for line in lines]


def start_worker(directory, prepare=None, changes=None):
    """Lays out a program directory, lets prepare(program) add to it, writes
    the settings and starts the worker; the caller stops it."""
    program = lay_out_program(directory)
    port = free_port()
    write_worker_settings(program, port, changes)
    if prepare is not None:
        prepare(program)
    return Worker(program, port).start()


class Response:
    def __init__(self, status, reason, headers, body, head_bytes):
        self.status = status
        self.reason = reason
        self.header_list = headers          # [(name, value)] in order, names as sent
        self.headers = {name.lower(): value for name, value in headers}
        self.body = body
        self.head_bytes = head_bytes        # status line and header block as received


class HttpConnection:
    """Raw HTTP/1.1 over one socket: requests go out exactly as given, and
    replies are read strictly by their Content-Length."""

    def __init__(self, worker, timeout=30):
        self.sock = worker.connect(timeout)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, raw):
        self.sock.sendall(raw)

    def _fill(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise ConnectionError("closed by the server")
        self.buffer += chunk

    def read_response(self, head=False):
        while b"\r\n\r\n" not in self.buffer:
            self._fill()
        end = self.buffer.index(b"\r\n\r\n") + 4
        head_bytes, self.buffer = self.buffer[:end], self.buffer[end:]
        lines = head_bytes[:-4].split(b"\r\n")
        version, status, reason = lines[0].decode("latin-1").split(" ", 2)
        assert version == "HTTP/1.1", lines[0]
        headers = [tuple(part.strip() for part in line.decode("latin-1").split(":", 1)) for line in lines[1:]]
        response = Response(int(status), reason, headers, b"", head_bytes)
        if head or response.status in (100, 204, 304):
            return response
        length = int(response.headers["content-length"])
        while len(self.buffer) < length:
            self._fill()
        response.body, self.buffer = self.buffer[:length], self.buffer[length:]
        return response

    def request(self, raw, head=False):
        self.send(raw)
        return self.read_response(head=head)

    def is_closed(self, wait=5):
        """True when the server closes the connection (nothing more arrives)."""
        self.sock.settimeout(wait)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
                self.buffer += chunk
        except ConnectionResetError:
            return True
        except OSError:
            return False
        finally:
            self.sock.settimeout(30)


def get_request(path, host="localhost", headers=(), method="GET"):
    lines = [f"{method} {path} HTTP/1.1", f"Host: {host}", *headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def read_h11_reply(client, sock):
    """The next reply on the socket, read through the h11 client connection:
    (status, headers dict, body)."""
    import h11
    status, reply_headers, body = None, None, b""
    while True:
        event = client.next_event()
        if event is h11.NEED_DATA:
            client.receive_data(sock.recv(1 << 20))
            continue
        if isinstance(event, h11.Response):
            status = event.status_code
            reply_headers = {name.decode().lower(): value.decode("latin-1") for name, value in event.headers}
        elif isinstance(event, h11.Data):
            body += event.data
        elif isinstance(event, h11.EndOfMessage):
            return status, reply_headers, body


def strict_exchange(worker, requests):
    """Sends the requests (method, target, [(name, value)]) one after another
    on one connection and reads each reply through h11, which refuses any
    reply that is not framed exactly. Returns [(status, headers dict, body)]."""
    import h11
    client = h11.Connection(our_role=h11.CLIENT)
    replies = []
    with worker.connect() as sock:
        for method, target, headers in requests:
            if client.our_state is h11.DONE:
                client.start_next_cycle()
            if not any(name.lower() == "host" for name, _ in headers):
                headers = [("Host", "localhost"), *headers]
            sock.sendall(client.send(h11.Request(method=method, target=target, headers=headers)))
            sock.sendall(client.send(h11.EndOfMessage()))
            replies.append(read_h11_reply(client, sock))
    return replies


def pipelined_exchange(worker, requests, timeout=120):
    """Sends the requests (method, target, [(name, value)]) all at once on
    one connection and reads the replies in order through h11, which refuses
    any reply that is not framed exactly. Returns [(status, headers dict,
    body)]; a reply cut short raises h11.RemoteProtocolError."""
    import h11
    requests = [h11.Request(method=method, target=target,
                            headers=headers if any(n.lower() == "host" for n, _ in headers)
                            else [("Host", "localhost"), *headers])
                for method, target, headers in requests]
    wire = b""
    for request in requests:
        writer = h11.Connection(our_role=h11.CLIENT)
        wire += writer.send(request) + writer.send(h11.EndOfMessage())
    client = h11.Connection(our_role=h11.CLIENT)
    replies = []
    with worker.connect(timeout) as sock:
        sock.sendall(wire)
        for request in requests:
            if client.our_state is h11.DONE:
                client.start_next_cycle()
            client.send(request)
            client.send(h11.EndOfMessage())
            replies.append(read_h11_reply(client, sock))
    return replies
