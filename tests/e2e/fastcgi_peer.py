"""A scriptable FastCGI application for the plug-in tests: it records the
records each connection brings and answers as the test tells it, including
the ways in which real applications misbehave."""
import socket
import struct
import threading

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
