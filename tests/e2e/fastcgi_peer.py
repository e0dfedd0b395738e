"""A scriptable FastCGI application for the plug-in tests: it records the
records each connection brings and answers as the test tells it, including
the ways in which real applications misbehave (`misbehave` answers as the
request's query string picks)."""
import socket
import struct
import threading
import time

BEGIN_REQUEST, ABORT_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT, STDERR = 1, 2, 3, 4, 5, 6, 7


def record(kind, content=b"", request_id=1, padding=None):
    if padding is None:
        padding = (8 - len(content) % 8) % 8
    return struct.pack(">BBHHBx", 1, kind, request_id, len(content), padding) + content + b"\0" * padding


def stdout(content, request_id=1):
    """Output-stream records of at most 65535 bytes each."""
    return b"".join(record(STDOUT, content[i:i + 65535], request_id) for i in range(0, len(content), 65535))


def end_request(request_id=1):
    return record(END_REQUEST, b"\0" * 8, request_id)


def for_request(output, request_id):
    """The records with the request id set to the given one (a record cut
    short at the end stays cut)."""
    out, at = bytearray(output), 0
    while at + 8 <= len(out):
        struct.pack_into(">H", out, at + 2, request_id)
        _, _, _, length, padding = struct.unpack_from(">BBHHB", out, at)
        at += 8 + length + padding
    return bytes(out)


def decode_pairs(data):
    pairs, at = [], 0

    def length():
        nonlocal at
        if data[at] < 128:
            at += 1
            return data[at - 1]
        at += 4
        return struct.unpack(">I", data[at - 4:at])[0] & 0x7FFFFFFF

    while at < len(data):
        name_length = length()
        value_length = length()
        name = data[at:at + name_length]
        value = data[at + name_length:at + name_length + value_length]
        at += name_length + value_length
        pairs.append((name, value))
    assert at == len(data), "params record does not end at a pair boundary"
    return pairs


class Exchange:
    """What one connection brought: its records in order, decoded."""

    def __init__(self):
        self.records = []  # (type, request id, content, padding length)
        self.client_closed_first = None
        self.finished = threading.Event()  # set when the connection is done with

    def of_type(self, kind):
        return [r for r in self.records if r[0] == kind]

    @property
    def request_id(self):
        return self.records[0][1]

    @property
    def params(self):
        pairs = []
        for _, _, content, _ in self.of_type(PARAMS):
            pairs += decode_pairs(content)
        return pairs

    @property
    def stdin(self):
        return b"".join(r[2] for r in self.of_type(STDIN))


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            return None
        data += piece
    return data


class FastCgiPeer:
    """Listens on loopback; `answer(exchange, conn)` writes each reply once
    the request's stdin stream has ended (or the client gave up)."""

    def __init__(self, answer=None, host="127.0.0.1", port=0):
        self.answer = answer
        self.exchanges = []
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, port))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            exchange = Exchange()
            self.exchanges.append(exchange)
            threading.Thread(target=self._handle, args=(conn, exchange), daemon=True).start()

    def _handle(self, conn, exchange):
        try:
            self._exchange(conn, exchange)
        finally:
            exchange.finished.set()

    def _exchange(self, conn, exchange):
        with conn:
            conn.settimeout(30)
            try:
                while True:
                    header = read_exactly(conn, 8)
                    if header is None:
                        return
                    _, kind, request_id, length, padding = struct.unpack(">BBHHBx", header)
                    body = read_exactly(conn, length + padding)
                    if body is None:
                        return
                    exchange.records.append((kind, request_id, body[:length], padding))
                    if kind == STDIN and length == 0:
                        break
                if self.answer:
                    self.answer(exchange, conn)
            except OSError:
                pass

    def close(self):
        self.listener.close()


def wait_for_client_close(exchange, conn, seconds=20):
    """Keeps the connection open until the client closes it; notes whether it did."""
    conn.settimeout(seconds)
    try:
        exchange.client_closed_first = conn.recv(1) == b""
    except OSError:
        exchange.client_closed_first = False


# ------------------------------------------------ answers by the query string

def _reply(header, body=b""):
    return stdout(header + b"\r\n\r\n" + body)


def _trickle(exchange, conn):
    """The header, then one body byte every 5 s until the client gives up."""
    rid = exchange.request_id
    conn.sendall(for_request(_reply(b"Content-Type: text/plain"), rid))
    deadline = time.monotonic() + 150
    while time.monotonic() < deadline:
        time.sleep(5)
        conn.sendall(record(STDOUT, b".", rid))


# What the application sends for each query string: the bytes (with the
# request's id set on every record) or a function of (exchange, conn).
MISBEHAVIOUR = {
    "good": _reply(b"Content-Type: text/plain", b"ok") + end_request(),
    "chunked": _reply(b"Status: 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain",
                      b"fourteen bytes") + end_request(),
    "hop-by-hop": _reply(b"Content-Type: text/plain\r\nConnection: Upgrade, Keep-Alive\r\nKeep-Alive: timeout=5\r\n"
                         b"TE: trailers\r\nTrailer: X-Sum\r\nUpgrade: h2c\r\nProxy-Connection: keep-alive\r\n"
                         b"Transfer-Encoding: gzip, chunked", b"hop") + end_request(),
    "long-claim-close": _reply(b"Content-Length: 1000000", b"b" * 1000),
    "long-claim-ended": _reply(b"Content-Length: 1000000", b"b" * 1000) + end_request(),
    "record-cut": record(STDOUT, b"Content-Type: text/plain\r\n\r\n" + b"c" * (60000 - 28))[:8 + 37],
    "big-then-close": _reply(b"Content-Type: text/plain", b"d" * (5 << 20)),
    "status-cr": _reply(b"Status: 200 OK\rX-Injected: 1\r\nContent-Type: text/plain", b"cr") + end_request(),
    "status-long": _reply(b"Status: 99999999999 Weird", b"long") + end_request(),
    "status-1xx": _reply(b"Status: 103 Early Hints", b"early") + end_request(),
    "bad-lines": _reply(b"Content-Type: text/plain\r\nX-Nul: a\0X-Injected-Nul: 1\r\nX Space Name: 1\r\n"
                        b"Set-Cookie: a=b\r\n X-Folded: 1\r\nX-Good: yes", b"lines") + end_request(),
    "no-content": _reply(b"Status: 204 No Content", b"never sent") + end_request(),
    "not-modified": _reply(b"Status: 304 Not Modified\r\nContent-Length: 10", b"never sent") + end_request(),
    "wrong-version": bytes([9]) + _reply(b"Content-Type: text/plain", b"v9")[1:] + end_request(),
    "wrong-id": lambda exchange, conn: conn.sendall(for_request(
        _reply(b"Content-Type: text/plain", b"other") + end_request(), exchange.request_id % 65535 + 1)),
    "trickle": _trickle,
}


def misbehave(exchange, conn):
    """Answers as the request's query string picks from MISBEHAVIOUR."""
    answer = MISBEHAVIOUR[dict(exchange.params)[b"QUERY_STRING"].decode()]
    if callable(answer):
        answer(exchange, conn)
    else:
        conn.sendall(for_request(answer, exchange.request_id))
