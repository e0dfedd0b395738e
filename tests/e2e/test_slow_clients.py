"""Clients that stop reading or read slowly while varne.exe /worker sends
them a large file or a plug-in's large reply (PHP through Varne_FCGI.dll and
Debian's php-cgi): they hold no worker thread, every other client is served
meanwhile, the worker's memory grows little with them, and it is given back
once they are gone."""
import hashlib
import os
import socket
import struct
import threading
import time

import pytest

from conftest import HttpConnection, get_request, php_cgi_running, start_worker, wait_for, win_path, write_site

MB = 1024 * 1024
THREADS = 4
HUGE = 100 * MB
SLOW = 16 * MB
PHP_REPLY = 32 * MB
PHP_SCRIPTS = {"big.php": f"""<?php
header("Content-Type: application/octet-stream");
$block = str_repeat(hash("sha256", "3", true), 2048);
for ($i = 0; $i < {PHP_REPLY // 65536}; $i++) echo $block;
"""}


def pattern(length, seed):
    block = hashlib.sha256(str(seed).encode()).digest() * 2048  # 64 KiB
    return (block * (length // len(block) + 1))[:length]


@pytest.fixture(scope="module")
def php_site(tmp_path_factory):
    with php_cgi_running(tmp_path_factory.mktemp("php"), PHP_SCRIPTS) as found:
        yield found


@pytest.fixture(scope="module")
def worker(tmp_path_factory, php_site):
    site, port = php_site

    def prepare(program):
        write_site(program, "local.ini", "localhost", win_path(program.dir / "WebRoot") + "\\")
        write_site(program, "php.ini", "php.test", win_path(site) + "\\", run_level="exec",
                   extra=["", "[FastCGI]", "IP=127.0.0.1", f"Port={port}"])
        root = program.dir / "WebRoot"
        with open(root / "huge.bin", "wb") as huge:
            block = pattern(MB, 1)
            for _ in range(HUGE // MB):
                huge.write(block)
        (root / "slow.bin").write_bytes(pattern(SLOW, 2))
    w = start_worker(tmp_path_factory.mktemp("slow") / "Varne", prepare,
                     {"Performance": {"WorkerThreads": str(THREADS), "Connections": "200", "MaxConn": "200"},
                      "Settings": {"LoadedPlugins": "Varne_FCGI.dll"},
                      "Handler": {"reg_ext": "php", "php": "FastCGI"}})
    yield w
    w.stop()


def worker_process(worker):
    """The Linux process of the worker's Windows program."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            command = open(f"/proc/{entry}/cmdline", "rb").read().split(b"\0")
            if command[0].endswith(b"varne.exe") and b"/worker" in command and \
                    os.readlink(f"/proc/{entry}/cwd") == str(worker.program.dir):
                return entry
        except OSError:
            continue
    raise AssertionError("the worker's process was not found")


def resident_mb(worker, field="VmRSS"):
    """The worker's resident memory in MB: all of it (VmRSS), or its private
    part (RssAnon: without the pages of mapped files, which belong to the
    system's file cache and are counted once for every view that touched them)."""
    with open(f"/proc/{worker_process(worker)}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise AssertionError(f"no {field}")


def settled_resident_mb(worker, field="VmRSS", seconds=3):
    """The resident memory once it has stopped moving by more than 1 MB a second."""
    last = resident_mb(worker, field)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        time.sleep(seconds)
        now = resident_mb(worker, field)
        if abs(now - last) < seconds:
            return now
        last = now
    return last


def stop_reading(worker, path, host="localhost"):
    """A client that asks for the file, takes its header block and reads no more."""
    sock = worker.connect()
    sock.sendall(get_request(path, host))
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(1)
        assert chunk, "closed before the header block"
        head += chunk
    assert head.startswith(b"HTTP/1.1 200 OK\r\n"), head
    return sock


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def answered_promptly(worker, path="/index.html"):
    """A plain request on a new connection is answered within a few seconds."""
    started = time.monotonic()
    with HttpConnection(worker, timeout=20) as c:
        response = c.request(get_request(path))
    return response.status == 200 and time.monotonic() - started < 5


def still_sending(sock):
    """The server still has the reply going: more bytes come, no close."""
    sock.settimeout(10)
    try:
        return len(sock.recv(65536)) > 0
    finally:
        sock.settimeout(None)


def hang_clients(worker, path, host="localhost"):
    """Four clients a worker thread ask for the path and stop reading: every
    other client is still answered, the worker's own memory grows by less
    than 4 MB a hanging client, and every reply stays under way. What the
    socket has taken of a file is read from the file's view, so its pages are
    resident too: they are left out. The clients are reset at the end."""
    private_before = settled_resident_mb(worker, "RssAnon")
    hanging = [stop_reading(worker, path, host) for _ in range(4 * THREADS)]
    try:
        for _ in range(5):
            assert answered_promptly(worker)
        private = settled_resident_mb(worker, "RssAnon")
        assert private - private_before < 4 * len(hanging), (private_before, private)
        assert all(still_sending(sock) for sock in hanging)
    finally:
        for sock in hanging:
            reset(sock)


def test_clients_that_stop_reading_hold_no_thread_and_little_memory(worker):
    before = settled_resident_mb(worker)
    hang_clients(worker, "/huge.bin")
    assert wait_for(lambda: resident_mb(worker) < before + 50, timeout=60), (before, resident_mb(worker))


def test_memory_is_given_back_round_after_round(worker):
    # What the engine held for 128 clients (some 70 MB of send buffers) is
    # given back, not only kept below the 50 MB that a round may leave.
    before = settled_resident_mb(worker)
    for _ in range(2):
        hanging = [stop_reading(worker, "/huge.bin") for _ in range(128)]
        assert answered_promptly(worker)
        for sock in hanging:
            sock.close()
        assert wait_for(lambda: resident_mb(worker) < before + 25, timeout=60), (before, resident_mb(worker))


@pytest.mark.parametrize("headers", [(), ("Connection: close",)], ids=["kept", "closed"])
def test_a_slow_reader_gets_the_whole_file_while_others_are_served(worker, headers):
    received = []

    def read_slowly():
        with worker.connect(timeout=60) as sock:
            sock.sendall(get_request("/slow.bin", headers=headers))
            data = bytearray()
            slow_until = time.monotonic() + 4
            while time.monotonic() < slow_until:
                data += sock.recv(1024)
                time.sleep(1)
            while b"\r\n\r\n" not in data or len(data) < data.index(b"\r\n\r\n") + 4 + SLOW:
                chunk = sock.recv(1 << 20)
                assert chunk, f"closed before the whole file: {len(data)}"
                data += chunk
            if headers:
                assert sock.recv(1) == b"", "the connection stays after the reply that asked to close it"
            received.append(bytes(data))

    reader = threading.Thread(target=read_slowly)
    reader.start()
    try:
        while reader.is_alive() and not received:
            assert answered_promptly(worker)
            time.sleep(0.5)
    finally:
        reader.join(timeout=120)
    assert received, "the slow reader did not finish"
    head, body = received[0].split(b"\r\n\r\n", 1)
    assert head.startswith(b"HTTP/1.1 200 OK\r\n") and f"Content-Length: {SLOW}".encode() in head
    assert hashlib.sha256(body).digest() == hashlib.sha256(pattern(SLOW, 2)).digest()


def test_plugin_replies_to_clients_that_stop_reading_wait_on_disk(worker):
    # Each client's 32 MB reply is handed over by the plug-in at once; what
    # the connection has no room for waits in a file, not in memory.
    hang_clients(worker, "/big.php", "php.test")
    assert wait_for(lambda: not list((worker.program.dir / "WebTemp").iterdir()), timeout=30)


def test_a_slow_reader_gets_whole_plugin_replies_and_then_the_close_asked_for(worker):
    with worker.connect(timeout=60) as sock:
        # The second reply ends the connection once its last byte is out.
        sock.sendall(get_request("/big.php", "php.test") +
                     get_request("/big.php", "php.test", headers=["Connection: close"]))
        data = bytearray()
        slow_until = time.monotonic() + 3
        while time.monotonic() < slow_until:
            data += sock.recv(1024)
            time.sleep(1)
        assert answered_promptly(worker)
        replies = []
        for _ in range(2):
            while b"\r\n\r\n" not in data:
                data += sock.recv(1 << 20)
            head, _, data = bytes(data).partition(b"\r\n\r\n")
            assert head.startswith(b"HTTP/1.1 200 OK\r\n"), head
            length = int(next(line.split(b":")[1] for line in head.split(b"\r\n")
                              if line.lower().startswith(b"content-length:")))
            data = bytearray(data)
            while len(data) < length:
                chunk = sock.recv(1 << 20)
                assert chunk, "closed before the whole reply"
                data += chunk
            replies.append(bytes(data[:length]))
            data = data[length:]
        assert data == b"" and sock.recv(1) == b""
    expected = hashlib.sha256(pattern(PHP_REPLY, 3)).digest()
    assert [hashlib.sha256(body).digest() for body in replies] == [expected, expected]
