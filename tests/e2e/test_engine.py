"""The TCP server engine through its flat functions, with real socket
clients: tests/tools/engine_peer.exe prints every event as a line."""
import socket
import struct
import subprocess
import threading
import time

import pytest

from conftest import TOOLS, LineReader, end_program

MB = 1024 * 1024


def pattern(start, length):
    return bytes((i * 7 + 3) % 251 for i in range(start, start + length))


class Peer(LineReader):
    """engine_peer.exe under Wine: its output lines, its standard input for
    control lines."""

    def __init__(self, *args):
        self.start_reading(subprocess.Popen(
            ["timeout", "-k", "5", "240", "wine", str(TOOLS / "engine_peer.exe"), *map(str, args)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
        self.port = None

    @staticmethod
    def decode(raw):
        return raw.decode(errors="replace").strip()

    def started(self):
        self.port = int(self.expect(r"LISTEN 127\.0\.0\.1 (\d+)").group(1))
        return self

    def control(self, line):
        self.command(line)

    def connect(self):
        client = socket.create_connection(("127.0.0.1", self.port), timeout=20)
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return client

    def wait_for_count(self, count, timeout=20):
        """Asks for the number of connections until it is the count."""
        deadline = time.monotonic() + timeout
        while True:
            self.control("count")
            if int(self.expect(r"COUNT (\d+)").group(1)) == count:
                return
            assert time.monotonic() < deadline, f"still not {count} connections"
            time.sleep(0.2)

    def accepted(self, client):
        """The connection id the engine gave the client; no child process
        may inherit its socket."""
        return int(self.expect(r"ACCEPT (\d+) 127\.0\.0\.1 inherit=0").group(1))

    def close(self):
        if self.process.poll() is None:
            try:
                self.control("quit")
                self.process.wait(timeout=30)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                end_program(self.process)
        return self.process.returncode


@pytest.fixture
def peers():
    started = []

    def start(*args):
        peer = Peer(*args)
        started.append(peer)
        return peer

    yield start
    for peer in started:
        peer.close()


def receive_exactly(client, length):
    data = bytearray()
    while len(data) < length:
        chunk = client.recv(min(65536, length - len(data)))
        if not chunk:
            break
        data += chunk
    return bytes(data)


def reset(client):
    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    client.close()


def test_accept_echo_and_close_by_peer(peers):
    peer = peers().started()
    client = peer.connect()
    connection = peer.accepted(client)
    client.sendall(b"hello engine")
    assert receive_exactly(client, 12) == b"hello engine"
    client.close()
    peer.expect(rf"CLOSE {connection} 5 0 extra=kept send=refused")


@pytest.mark.parametrize("mode", ["batched", "serial", "direct"])
def test_one_megabyte_arrives_whole_in_every_send_mode(peers, mode):
    peer = peers("--mode", mode).started()
    client = peer.connect()
    connection = peer.accepted(client)
    client.sendall(b"SEND %d\n" % MB)
    assert receive_exactly(client, MB) == pattern(0, MB)
    peer.expect(rf"SEND {connection} ok")
    # Many small sends keep their order too.
    client.sendall(b"SENDMANY %d 997\n" % MB)
    assert receive_exactly(client, MB) == pattern(0, MB)
    peer.expect(rf"SENDMANY {connection} ok")
    client.close()
    peer.expect(rf"CLOSE {connection} 5 0 .*")


def test_reset_by_peer_ends_the_connection_once(peers):
    peer = peers().started()
    client = peer.connect()
    connection = peer.accepted(client)
    client.sendall(b"ping")
    assert receive_exactly(client, 4) == b"ping"
    reset(client)
    match = peer.expect(rf"CLOSE {connection} (\d+) (-?\d+) extra=kept send=refused")
    assert (match.group(1), match.group(2)) in {("4", "10054"), ("5", "0")}
    assert not any(line.startswith(f"CLOSE {connection} ") for line in peer.drain(1))


@pytest.mark.parametrize("command", [b"CLOSE", b"GRACEFUL"])
def test_forced_and_graceful_disconnect(peers, command):
    peer = peers().started()
    client = peer.connect()
    connection = peer.accepted(client)
    client.sendall(command + b"\n")
    peer.expect(rf"DISCONNECT {connection} 1")
    client.settimeout(20)
    assert client.recv(10) == b""
    client.close()
    peer.expect(rf"CLOSE {connection} 5 0 extra=kept send=refused")


def test_receive_refused_closes_with_cancelled(peers):
    peer = peers().started()
    client = peer.connect()
    connection = peer.accepted(client)
    client.sendall(b"REFUSE\n")
    peer.expect(rf"CLOSE {connection} 4 1223 .*")
    assert client.recv(10) == b""


def test_refused_accept_closes_without_close_event(peers):
    peer = peers("--refuse-accept").started()
    client = peer.connect()
    peer.expect(r"ACCEPT \d+ refused")
    client.settimeout(20)
    try:
        assert client.recv(10) == b""
    except ConnectionResetError:
        pass
    assert not any(line.startswith("CLOSE") for line in peer.drain(1))


def test_idle_sweep_disconnects_only_quiet_connections(peers):
    peer = peers().started()
    quiet = peer.connect()
    quiet_id = peer.accepted(quiet)
    busy = peer.connect()
    busy_id = peer.accepted(busy)
    time.sleep(1.5)
    busy.sendall(b"x")
    assert receive_exactly(busy, 1) == b"x"
    peer.control("silence 1000")
    peer.expect(r"SILENCE 1")
    quiet.settimeout(20)
    assert quiet.recv(10) == b""
    quiet.close()
    peer.expect(rf"CLOSE {quiet_id} 5 0 .*")
    busy.sendall(b"still here")
    assert receive_exactly(busy, 10) == b"still here"
    assert not any(line.startswith(f"CLOSE {busy_id} ") for line in peer.seen)


def test_connections_beyond_the_maximum_are_dropped(peers):
    peer = peers("--max", 2).started()
    first, second = peer.connect(), peer.connect()
    ids = {peer.accepted(first), peer.accepted(second)}
    assert ids == {1, 2}
    third = peer.connect()
    third.settimeout(20)
    try:
        assert third.recv(10) == b""
    except ConnectionResetError:
        pass
    assert not any(line.startswith("ACCEPT") for line in peer.drain(1))
    # Ids rotate: the slot freed by the first connection is found again.
    first.close()
    peer.expect(r"CLOSE \d+ 5 0 .*")
    # The slot is free once the release has ended, just after the callback.
    peer.wait_for_count(1)
    fourth = peer.connect()
    peer.accepted(fourth)
    fourth.sendall(b"ok")
    assert receive_exactly(fourth, 2) == b"ok"


def test_stop_closes_every_connection_then_start_again(peers):
    peer = peers().started()
    clients = [peer.connect() for _ in range(3)]
    ids = {peer.accepted(client) for client in clients}
    peer.control("stop")
    peer.expect(r"STOPPED 1 3")
    closes = [line for line in peer.seen if line.startswith("CLOSE")]
    assert sorted(int(line.split()[1]) for line in closes) == sorted(ids)
    assert all(" 5 0 " in line for line in closes)
    assert peer.seen.count("SHUTDOWN") == 1
    assert peer.seen.index("SHUTDOWN") > max(peer.seen.index(line) for line in closes)
    for client in clients:
        client.settimeout(20)
        assert client.recv(10) == b""
    peer.control("stop")
    peer.expect(r"STOPPED 0 3")
    peer.control("start")
    peer.port = int(peer.expect(r"LISTEN 127\.0\.0\.1 (\d+)").group(1))
    client = peer.connect()
    peer.accepted(client)
    client.sendall(b"again")
    assert receive_exactly(client, 5) == b"again"


def test_stop_during_a_slow_accept_closes_after_the_accept(peers):
    peer = peers("--slow-accept", 1500).started()
    client = peer.connect()
    connection = int(peer.expect(r"ACCEPTING (\d+)").group(1))
    peer.control("stop")
    peer.expect(r"STOPPED 1 3")
    events = [line for line in peer.seen if line.startswith(("ACCEPT ", "CLOSE "))]
    assert [line.split()[0] for line in events] == ["ACCEPT", "CLOSE"]
    assert events[1].startswith(f"CLOSE {connection} 5 0 ")
    client.close()


def test_start_failures(peers):
    holder = socket.socket()
    holder.bind(("127.0.0.1", 0))
    holder.listen()
    busy_port = holder.getsockname()[1]
    cases = [
        (("--port", busy_port), "Bind SOCKET Fail"),
        (("--address", ""), "Bind SOCKET Fail"),
        (("--address", "255.255.255.255"), "Bind SOCKET Fail"),
        (("--address", "no.such.address"), "Bind SOCKET Fail"),
        (("--refuse-listen",), "Prepare SOCKET Fail"),
        (("--workers", 0), "Invalid Parameter"),
        (("--workers", 501), "Invalid Parameter"),
    ]
    for args, text in cases:
        peer = peers(*args)
        peer.expect(rf"START failed {text}")
        peer.expect(r"STATE 3")
        assert peer.process.wait(timeout=30) == 1, args
    holder.close()


@pytest.mark.parametrize("mode", ["batched", "serial"])
def test_one_worker_sends_a_large_body_from_its_send_reports(peers, mode):
    peer = peers("--workers", 1, "--mode", mode).started()
    client = peer.connect()
    connection = peer.accepted(client)
    total = 8 * MB
    client.sendall(b"PIECES %d 65536 262144\n" % total)
    assert receive_exactly(client, total) == pattern(0, total)
    peer.expect(rf"PIECES {connection} done 0", timeout=60)
    client.close()
    peer.expect(rf"CLOSE {connection} 5 0 .*")


@pytest.mark.parametrize("mode", ["batched", "serial"])
def test_one_worker_is_free_when_a_client_resets_during_a_large_body(peers, mode):
    peer = peers("--workers", 1, "--mode", mode).started()
    client = peer.connect()
    connection = peer.accepted(client)
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    client.sendall(b"PIECES %d 65536 262144\n" % (256 * MB))
    peer.expect(rf"PIECES {connection} started")
    assert len(receive_exactly(client, MB)) == MB
    reset(client)
    # The failed send or the failed receive ends the connection.
    peer.expect(rf"CLOSE {connection} [34] \d+ extra=kept send=refused", timeout=60)
    # The only worker is free.
    other = peer.connect()
    peer.accepted(other)
    other.sendall(b"after")
    assert receive_exactly(other, 5) == b"after"


def test_churn_with_immediate_reuse_keeps_connections_apart(peers):
    """Objects are reused at once and ids come round quickly: every
    connection still gets its own bytes and exactly one Close."""
    peer = peers("--reuse-delay", 0, "--max", 12, "--workers", 4).started()
    failures = []

    def client_loop(worker):
        for round_number in range(25):
            message = b"%d-%d-" % (worker, round_number) * 50
            try:
                with peer.connect() as client:
                    client.sendall(message)
                    if receive_exactly(client, len(message)) != message:
                        failures.append((worker, round_number))
                    if round_number % 3 == 0:
                        reset(client)
            except OSError as error:
                failures.append((worker, round_number, error))

    threads = [threading.Thread(target=client_loop, args=(worker,)) for worker in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    peer.wait_for_count(0)
    accepts = [line for line in peer.seen if line.startswith("ACCEPT")]
    closes = [line for line in peer.seen if line.startswith("CLOSE")]
    assert len(accepts) == len(closes) == 100
