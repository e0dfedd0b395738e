"""A small FastCGI client for the tests: one responder request per
connection, the answer's standard output and error returned whole."""
import socket
import struct

BEGIN_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT, STDERR = 1, 3, 4, 5, 6, 7
RESPONDER = 1


def record(kind, content, request_id=1):
    return struct.pack(">BBHHBx", 1, kind, request_id, len(content), 0) + content


def length_bytes(length):
    return bytes([length]) if length < 128 else struct.pack(">I", length | 0x80000000)


def name_value_pairs(params):
    out = b""
    for name, value in params.items():
        name, value = name.encode(), value.encode()
        out += length_bytes(len(name)) + length_bytes(len(value)) + name + value
    return out


def receive_exactly(connection, length):
    data = b""
    while len(data) < length:
        chunk = connection.recv(length - len(data))
        if not chunk:
            raise ConnectionError(f"connection ended after {len(data)} of {length} bytes")
        data += chunk
    return data


def request(port, params, body=b"", timeout=30):
    """Sends one request to 127.0.0.1:port; returns (stdout bytes, stderr bytes)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        message = record(BEGIN_REQUEST, struct.pack(">HB5x", RESPONDER, 0))
        message += record(PARAMS, name_value_pairs(params)) + record(PARAMS, b"")
        if body:
            message += record(STDIN, body)
        message += record(STDIN, b"")
        connection.sendall(message)
        out, err = b"", b""
        while True:
            _, kind, _, length, padding = struct.unpack(">BBHHBx", receive_exactly(connection, 8))
            content = receive_exactly(connection, length + padding)[:length]
            if kind == STDOUT:
                out += content
            elif kind == STDERR:
                err += content
            elif kind == END_REQUEST:
                return out, err
