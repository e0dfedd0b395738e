"""Static files through varne.exe /worker: whole files checked by hash,
ranges, If-Range, compression, 304 replies, HEAD, directory listings, and
send loops that end when the client stops reading or goes away."""
import gzip
import hashlib
import os
import re
import socket
import struct
import subprocess
import threading
import time

import pytest

from conftest import HttpConnection, get_request, start_worker, strict_exchange, win_path, write_site

MB = 1024 * 1024
BIG = 40 * MB


def pattern(length, seed=0):
    block = hashlib.sha256(str(seed).encode()).digest() * 2048  # 64 KiB
    return (block * (length // len(block) + 1))[:length]


def sha(data):
    return hashlib.sha256(data).hexdigest()


@pytest.fixture(scope="module")
def worker(tmp_path_factory):
    base = tmp_path_factory.mktemp("static")

    def prepare(program):
        root = program.dir / "WebRoot"
        (root / "empty.bin").write_bytes(b"")
        (root / "one.bin").write_bytes(b"x")
        (root / "thousand.bin").write_bytes(pattern(1000, 1))
        (root / "below.bin").write_bytes(pattern(MB - 1, 2))
        (root / "mib.bin").write_bytes(pattern(MB, 3))
        (root / "big.bin").write_bytes(pattern(BIG, 4))
        (root / "page.html").write_bytes(b"<html>" + b"compress me " * 2000 + b"</html>")
        listing = root / "list"
        for sub in ("b", "a", "empty"):
            (listing / sub).mkdir(parents=True)
        for name in ("z.txt", "y.css", "it's & #1 50%.txt"):
            (listing / name).write_bytes(b"12345")
        # Listings need a site: without one every folder's page is index.html.
        write_site(program, "local.ini", "localhost", win_path(root) + "\\")
    w = start_worker(base / "Varne", prepare, {"Performance": {"FileMapping": "1", "Buffer": "10240"}})
    yield w
    w.stop()


def fetch(worker, path, headers=(), method="GET"):
    with HttpConnection(worker) as c:
        return c.request(get_request(path, headers=headers, method=method), head=method == "HEAD")


def test_whole_files_arrive_byte_exact(worker):
    root = worker.program.dir / "WebRoot"
    for name in ("empty.bin", "one.bin", "thousand.bin", "below.bin", "mib.bin", "big.bin"):
        expected = (root / name).read_bytes()
        response = fetch(worker, f"/{name}")
        assert response.status == 200, name
        assert int(response.headers["content-length"]) == len(expected), name
        assert sha(response.body) == sha(expected), name
        # Accept-Ranges from one mebibyte on.
        assert ("accept-ranges" in response.headers) == (len(expected) >= MB), name


def test_whole_files_through_strict_framing(worker):
    # The empty file ends with the request test: it keeps the connection only when asked to.
    replies = strict_exchange(worker, [("GET", "/empty.bin", [("Connection", "keep-alive")]), ("GET", "/one.bin", []),
                                       ("GET", "/thousand.bin", [("Connection", "keep-alive")])])
    assert [(status, len(body)) for status, _, body in replies] == [(200, 0), (200, 1), (200, 1000)]


def test_ranges(worker):
    content = pattern(1000, 1)
    cases = [
        ("bytes=500-", 206, "bytes 500-999/1000", content[500:]),
        ("bytes=500-599", 206, "bytes 500-599/1000", content[500:600]),
        ("bytes=0-99", 200, None, content),
        ("bytes=-100", 206, "bytes 900-999/1000", content[900:]),
        ("bytes=900-5000", 206, "bytes 900-999/1000", content[900:]),
        ("bytes=999-999", 206, "bytes 999-999/1000", content[999:]),
        ("bytes=5-0", 206, "bytes 5-999/1000", content[5:]),
        ("bytes=5-10,20-30", 206, "bytes 5-999/1000", content[5:]),
        ("bytes=600-500", 200, None, content),
        ("bytes 5-10", 200, None, content),
        ("bytes=5000-", 416, "bytes */1000", b""),
        ("bytes=1000-", 416, "bytes */1000", b""),
    ]
    with HttpConnection(worker) as c:
        for value, status, content_range, body in cases:
            response = c.request(get_request("/thousand.bin", headers=[f"Range: {value}"]))
            assert response.status == status, value
            assert response.headers.get("content-range") == content_range, value
            assert response.body == body, value
    # An empty file with a range is the empty file.
    response = fetch(worker, "/empty.bin", ["Range: bytes=5-"])
    assert (response.status, response.body) == (200, b"")


def test_range_of_a_large_file_and_head(worker):
    content = pattern(BIG, 4)
    response = fetch(worker, "/big.bin", ["Range: bytes=20000000-20999999"])
    assert response.status == 206 and sha(response.body) == sha(content[20000000:21000000])
    head = fetch(worker, "/big.bin", ["Range: bytes=100-"], method="HEAD")
    assert head.status == 206 and head.headers["content-length"] == str(BIG - 100)
    head = fetch(worker, "/mib.bin", method="HEAD")
    assert (head.status, head.headers["content-length"], head.body) == (200, str(MB), b"")


def test_if_range(worker):
    first = fetch(worker, "/thousand.bin")
    etag, modified = first.headers["etag"], first.headers["last-modified"]
    cases = [(etag, 206), (modified, 206), ('"other"', 200), ("Sat, 01 Jan 2000 00:00:00 GMT", 200)]
    for value, status in cases:
        response = fetch(worker, "/thousand.bin", ["Range: bytes=10-19", f"If-Range: {value}"])
        assert response.status == status, value
        assert len(response.body) == (10 if status == 206 else 1000), value


def test_compressed_copy_equals_the_file(worker):
    page = (worker.program.dir / "WebRoot" / "page.html").read_bytes()
    done = subprocess.run(["curl", "-s", "--compressed", "-H", "Host: localhost", "-D", "-", worker.url("/page.html")],
                          capture_output=True, timeout=60)
    head, body = done.stdout.split(b"\r\n\r\n", 1)
    assert b"Content-Encoding: gzip" in head and b"Vary: Accept-Encoding" in head
    assert body == page
    response = fetch(worker, "/page.html", ["Accept-Encoding: gzip"])
    assert gzip.decompress(response.body) == page and len(response.body) < len(page)
    # Compressed copies are built under the cache folder; twenty clients at
    # once all get the same bytes.
    results = []

    def ask():
        results.append(fetch(worker, "/page.html", ["Accept-Encoding: gzip"]).body)
    threads = [threading.Thread(target=ask) for _ in range(20)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 20 and all(gzip.decompress(r) == page for r in results)
    identity = fetch(worker, "/page.html", ["Accept-Encoding: identity"])
    assert identity.body == page and "content-encoding" not in identity.headers


def test_compression_stops_above_its_size_limit(worker):
    root = worker.program.dir / "WebRoot"
    limit = 10_481_024
    lines = b"".join(b"line %d of a compressible file\n" % i for i in range(400_000))
    for name, size, packed in (("at-limit.txt", limit, True), ("over-limit.txt", limit + 1, False)):
        content = lines[:size]
        (root / name).write_bytes(content)
        response = fetch(worker, f"/{name}", ["Accept-Encoding: gzip"])
        assert ("content-encoding" in response.headers) == packed, name
        assert (gzip.decompress(response.body) if packed else response.body) == content, name


def test_not_modified_and_its_two_log_lines(worker):
    first = fetch(worker, "/one.bin", ["User-Agent: conditional"])
    for header in (f"If-None-Match: {first.headers['etag']}", f"If-Modified-Since: {first.headers['last-modified']}"):
        with HttpConnection(worker) as c:
            response = c.request(get_request("/one.bin", headers=[header, "User-Agent: conditional"]))
            assert response.status == 304 and response.body == b"", header
            assert "content-length" not in response.headers
            assert response.headers["etag"] == first.headers["etag"]
            # The connection stays for the next request.
            assert c.request(get_request("/one.bin")).body == b"x"
    time.sleep(0.3)
    lines = [line for line in worker.access_log() if line.endswith('"conditional"')]
    assert [re.sub(r"^\S+ ", "", line) for line in lines] == [
        '"GET /one.bin HTTP/1.1" 200  "conditional"',
        '"GET /one.bin HTTP/1.1" 200  "conditional"', '"GET /one.bin HTTP/1.1" 304 0 "conditional"',
        '"GET /one.bin HTTP/1.1" 200  "conditional"', '"GET /one.bin HTTP/1.1" 304 0 "conditional"']


def test_a_changed_file_is_sent_anew(worker):
    # Files and their compressed copies are kept in memory once sent; a
    # change on disk shows at once, plain and compressed.
    path = worker.program.dir / "WebRoot" / "changing.txt"

    def both():
        plain = fetch(worker, "/changing.txt")
        packed = fetch(worker, "/changing.txt", ["Accept-Encoding: gzip"])
        assert packed.headers.get("content-encoding") == "gzip"
        return plain.body, gzip.decompress(packed.body)
    path.write_bytes(b"A" * 100)
    assert both() == both() == (b"A" * 100,) * 2
    first = path.stat()
    path.write_bytes(b"B" * 100)  # the same size, a new time
    assert both() == (b"B" * 100,) * 2
    path.write_bytes(b"C" * 101)  # a new size, the old time
    os.utime(path, ns=(first.st_atime_ns, first.st_mtime_ns))
    assert both() == (b"C" * 101,) * 2
    path.unlink()
    assert fetch(worker, "/changing.txt").status == 404


def test_listings(worker):
    response = fetch(worker, "/list/", ["Connection: keep-alive"])
    assert response.status == 200 and response.headers["content-type"] == "text/html; charset=utf-8"
    page = (gzip.decompress(response.body) if response.headers.get("content-encoding") == "gzip"
            else response.body).decode("utf-8")
    rows = re.findall(r"<td class='(\w+)'><a href='([^']*)'>([^<]*)</a>", page)
    assert rows[0] == ("bkrtn", "../", ".. 返回上级目录(Return)")
    kinds = [kind for kind, _, _ in rows[1:]]
    assert kinds[:3] == ["bkdir"] * 3 and "bkdir" not in kinds[3:]
    assert sorted(name for _, _, name in rows[1:4]) == ["a", "b", "empty"]
    # Names are escaped in the page and percent-encoded in their links.
    assert any(link == "/list/it%27s%20%26%20%231%2050%25.txt" and "&amp;" in name and "'" not in name
               for _, link, name in rows)
    assert "共计(Sum):6个对象" in page
    linked = [link for _, link, _ in rows if "it%27s" in link][0]
    assert fetch(worker, linked).body == b"12345"

    empty = fetch(worker, "/list/empty/", ["Accept-Encoding: identity"])
    page = (gzip.decompress(empty.body) if empty.headers.get("content-encoding") == "gzip"
            else empty.body).decode("utf-8")
    assert "共计(Sum):0个对象" in page and "<title>目录:/list/empty/</title>" in page
    head = fetch(worker, "/list/", method="HEAD")
    assert head.status == 200 and int(head.headers["content-length"]) > 0
    time.sleep(0.3)
    assert any(re.fullmatch(r'127\.0\.0\.1 "GET /list/ HTTP/1\.1" 200 \d+ ""', line) for line in worker.access_log())


def test_listing_closes_unless_asked_to_keep_alive(worker):
    with HttpConnection(worker) as c:
        response = c.request(get_request("/list/"))
        assert response.headers["connection"] == "close"
        assert c.is_closed()
    with HttpConnection(worker) as c:
        assert c.request(get_request("/list/", headers=["Connection: keep-alive"])).headers["connection"] == \
            "Keep-Alive"
        assert c.request(get_request("/one.bin")).body == b"x"


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


@pytest.fixture
def one_thread_worker(tmp_path):
    def prepare(program):
        (program.dir / "WebRoot" / "big.bin").write_bytes(pattern(BIG, 5))
    w = start_worker(tmp_path / "Varne", prepare,
                     {"Performance": {"WorkerThreads": "1", "FileMapping": "1"}})
    yield w
    w.stop()


def test_send_loop_ends_when_the_client_goes_away(one_thread_worker):
    w = one_thread_worker
    # A client that stops reading, then goes away.
    stalled = w.connect()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stalled.sendall(get_request("/big.bin"))
    time.sleep(3)
    reset(stalled)
    with HttpConnection(w, timeout=30) as c:
        assert c.request(get_request("/")).status == 200
    # A client that resets in the middle of the file.
    partial = w.connect()
    partial.sendall(get_request("/big.bin"))
    received = 0
    while received < 3 * MB:
        received += len(partial.recv(1 << 20))
    reset(partial)
    with HttpConnection(w, timeout=30) as c:
        assert c.request(get_request("/")).status == 200
    # And the whole file still goes out whole.
    with HttpConnection(w, timeout=60) as c:
        assert sha(c.request(get_request("/big.bin")).body) == sha(pattern(BIG, 5))


def test_unlisted_directory_is_forbidden(tmp_path):
    def prepare(program):
        root = program.dir / "WebRoot"
        (root / "folder").mkdir()
        write_site(program, "local.ini", "localhost", win_path(root) + "\\")
    w = start_worker(tmp_path / "Varne", prepare, {"Settings": {"DirectoryListing": "False"}})
    try:
        with HttpConnection(w) as c:
            response = c.request(get_request("/folder/"))
            assert response.status == 403 and "403 - Forbidden" in response.body.decode("utf-8")
            assert c.request(get_request("/")).status == 200
    finally:
        w.stop()
