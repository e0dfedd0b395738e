"""varne.exe /worker against hostile and odd clients: short-name aliases,
replies to HEAD, the keep-alive decision of every road, bodies nobody reads,
requests without header lines, requests that stop arriving, and the settings
as shipped."""
import re
import shutil
import socket
import threading
import time

import pytest

from conftest import (BUILD, HttpConnection, Worker, free_port, get_request, lay_out_program, start_worker,
                      strict_exchange, win_path, wine, write_site)

PLUGINS = BUILD / "tests" / "plugins"
SOURCE = b"<?php the script's source ?>"
SECRET = b"the secret outside every document root"


@pytest.fixture(scope="module")
def base(tmp_path_factory):
    return tmp_path_factory.mktemp("hostile")


@pytest.fixture(scope="module")
def worker(base):
    """Two sites, one that runs plug-ins and one that does not, each with a
    script of a mapped extension under a long name and in a long folder name."""
    def prepare(program):
        shutil.copy(PLUGINS / "test_plugin.dll", program.dir / "Plugins")
        (base / "secret.txt").write_bytes(SECRET)
        for name, run_level in (("exec", "exec"), ("static", None)):
            root = base / name
            (root / "Long Folder Name").mkdir(parents=True)
            (root / "index.html").write_bytes(b"index of " + name.encode())
            (root / "page.phtml").write_bytes(SOURCE)
            (root / "x.tst").write_bytes(SOURCE)
            (root / "Long Folder Name" / "inner.phtml").write_bytes(SOURCE)
            (root / "Long Folder Name" / "notes.txt").write_bytes(b"notes")
            write_site(program, f"{name}.ini", f"{name}.test", win_path(root) + "\\", run_level=run_level)
    changes = {"Settings": {"LoadedPlugins": "test_plugin.dll"},
               "Handler": {"reg_ext": "tst,phtml,php", "tst": "TestPlugin", "phtml": "TestPlugin",
                           "php": "TestPlugin"}}
    w = start_worker(base / "Varne", prepare, changes)
    yield w
    w.stop()


def short_names(folder):
    """{long name: short name} of a folder's entries, as "dir /x" lists them."""
    listing = wine(["cmd", "/c", "dir", "/x", win_path(folder)]).stdout.decode("gbk", errors="replace")
    return {m.group(2).strip(): m.group(1) for m in re.finditer(r"\s(\S+~\S+) +(\S[^\r\n]*)", listing)}


def test_short_name_aliases_are_refused_on_every_road(worker, base):
    names = short_names(base / "exec")
    if "page.phtml" not in names:
        pytest.skip("the file system keeps no short names here")
    page, folder = names["page.phtml"], names["Long Folder Name"]
    inner = short_names(base / "exec" / "Long Folder Name")["inner.phtml"]
    for host in ("exec.test", "static.test"):
        with HttpConnection(worker) as c:
            for target in (f"/{page}", f"/{page.lower()}", f"/{folder}/", f"/{folder}/notes.txt",
                           f"/{folder}/{inner}", f"/Long%20Folder%20Name/{inner}"):
                response = c.request(get_request(target, host=host))
                assert response.status == 403, (host, target)
                assert SOURCE not in response.body
    with HttpConnection(worker) as c:
        # The long names still reach the plug-in, the file and the listing.
        assert c.request(get_request("/page.phtml", host="exec.test")).body == b"ok"
        assert c.request(get_request("/PAGE.PHTML", host="exec.test")).body == b"ok"
        assert c.request(get_request("/Long%20Folder%20Name/notes.txt", host="exec.test")).body == b"notes"
        assert b"notes.txt" in c.request(get_request("/long%20folder%20name/", host="exec.test")).body


def received_until_closed(c):
    """What follows the last reply read until the server closes."""
    assert c.is_closed()
    return c.buffer


def test_replies_to_head_carry_no_body(worker):
    exec_host, static_host = [("Host", "exec.test")], [("Host", "static.test")]
    replies = strict_exchange(worker, [("HEAD", "/x.tst", exec_host), ("GET", "/index.html", exec_host),
                                       ("HEAD", "/x.tst?error=404", exec_host), ("GET", "/x.tst", exec_host),
                                       ("HEAD", "/missing", exec_host), ("HEAD", "/Long%20Folder%20Name/", [*exec_host, ("Connection", "keep-alive")]),
                                       ("HEAD", "/x.tst", static_host), ("GET", "/index.html", static_host)])
    assert [(status, body) for status, _, body in replies] == [
        (200, b""), (200, b"index of exec"), (404, b""), (200, b"ok"), (404, b""), (200, b""), (403, b""),
        (200, b"index of static")]
    assert replies[0][1]["content-length"] == "2"
    # The bytes on the wire: the HEAD reply's header block, then at once the next reply.
    with HttpConnection(worker) as c:
        c.send(get_request("/x.tst", host="exec.test", method="HEAD") + get_request("/index.html", host="exec.test"))
        c.read_response(head=True)
        assert c.buffer == b"" or c.buffer.startswith(b"HTTP/1.1 200 OK\r\n")
        assert c.read_response().body == b"index of exec"
    # The 400 page to a HEAD request: its length, no body, and the close.
    for raw in (b"HEAD / HTTP/1.1\r\nHost: exec.test\r\nContent-Length: x\r\n\r\n",
                b"HEAD / HTTP/1.1\r\nHost: nowhere.test\r\n\r\n", b"HEAD / HTTP/1.1\r\n\r\n"):
        with HttpConnection(worker) as c:
            response = c.request(raw, head=True)
            assert response.status == 400 and int(response.headers["content-length"]) > 0, raw
            assert received_until_closed(c) == b"", raw


def test_one_keep_alive_decision_on_every_road(worker):
    def post(target, connection=None, version="HTTP/1.1"):
        lines = [f"POST {target} {version}", "Host: exec.test", "Content-Length: 3"]
        if connection:
            lines.append(f"Connection: {connection}")
        return ("\r\n".join(lines) + "\r\n\r\nabc").encode()

    cases = [
        # A plug-in's reply: closed when the request asks for it or its version implies it.
        (get_request("/x.tst", host="exec.test"), "Keep-Alive"),
        (get_request("/x.tst", host="exec.test", headers=["Connection: close"]), "close"),
        (b"GET /x.tst HTTP/1.0\r\nHost: exec.test\r\n\r\n", "close"),
        (b"GET /x.tst HTTP/1.0\r\nHost: exec.test\r\nConnection: keep-alive\r\n\r\n", "Keep-Alive"),
        (post("/x.tst?post"), "Keep-Alive"),
        (post("/x.tst?post", "close"), "close"),
        (post("/x.tst?post", version="HTTP/1.0"), "close"),
        # A plug-in's error page stays unless it is 503 or the request closes.
        (get_request("/x.tst?error=404", host="exec.test"), "Keep-Alive"),
        (post("/x.tst?error=500"), "Keep-Alive"),
        (post("/x.tst?error=404", "close"), "close"),
        (get_request("/x.tst?error=503", host="exec.test"), "close"),
        # A plug-in's reply without a length, or with a body shorter than it
        # declared, ends with the connection.
        (get_request("/x.tst?nolength", host="exec.test"), "close"),
        # The server's own replies.
        (get_request("/index.html", host="exec.test", headers=["Connection: close"]), "close"),
        (b"GET /missing HTTP/1.0\r\nHost: exec.test\r\n\r\n", "close"),
        (get_request("/missing", host="exec.test"), "Keep-Alive"),
    ]
    for raw, said in cases:
        with HttpConnection(worker) as c:
            c.send(raw)
            response = c.read_response(head=said == "close" and b"nolength" in raw)
            assert response.headers["connection"] == said, raw
            if said == "close":
                assert c.is_closed(), raw
            else:
                assert c.request(get_request("/index.html", host="exec.test")).body == b"index of exec", raw


def test_plugin_bodies_are_held_to_their_declared_length(worker):
    with HttpConnection(worker) as c:
        c.send(get_request("/x.tst?nolength", host="exec.test"))
        response = c.read_response(head=True)
        assert "content-length" not in response.headers and response.headers["connection"] == "close"
        assert c.is_closed() and c.buffer == b"no length"
    with HttpConnection(worker) as c:
        # Bytes beyond the declared length are not sent: the next reply follows.
        assert c.request(get_request("/x.tst?long", host="exec.test")).body == b"ok"
        assert c.request(get_request("/index.html", host="exec.test")).body == b"index of exec"
    for mode in ("short", "silent"):
        with HttpConnection(worker) as c:
            c.send(get_request(f"/x.tst?{mode}", host="exec.test"))
            assert c.is_closed(), mode



def test_bodies_nobody_reads_are_not_taken_in(worker):
    """A request answered without a plug-in gets its page as soon as its
    header block is in; its connection closes with the body unread."""
    huge, largest = "2097152000", "9223372036854775807"
    cases = [
        ("POST", "/index.html", "exec.test", huge, 405),
        ("POST", "/index.html", "exec.test", largest, 405),
        ("POST", "/x.tst.", "exec.test", huge, 404),
        ("POST", "/x.tst", "static.test", huge, 403),
        ("POST", "/" + "a" * 300, "exec.test", huge, 414),
        ("GET", "/index.html", "exec.test", huge, 200),
    ]
    for method, target, host, length, status in cases:
        with HttpConnection(worker) as c:
            c.send(f"{method} {target} HTTP/1.1\r\nHost: {host}\r\nContent-Length: {length}\r\n\r\n".encode()
                   + b"x" * 1000)
            response = c.read_response()
            assert (response.status, response.headers["connection"]) == (status, "close"), (method, target)
            assert c.is_closed(), (method, target)
    assert list((worker.program.dir / "WebTemp").iterdir()) == []
    # A plug-in's request still has its body read, and answered once it is in.
    with HttpConnection(worker) as c:
        c.send(b"POST /x.tst?post HTTP/1.1\r\nHost: exec.test\r\nContent-Length: 5000\r\n\r\n" + b"p" * 4000)
        assert not c.is_closed(wait=1) and c.buffer == b""
        c.send(b"p" * 1000)
        assert c.read_response().body == b"p" * 5000


def test_requests_without_header_lines(tmp_path):
    w = start_worker(tmp_path / "Varne")
    try:
        index = (w.program.dir / "WebRoot" / "index.html").read_bytes()
        with HttpConnection(w) as c:
            response = c.request(b"GET / HTTP/1.0\r\n\r\n")
            assert (response.status, response.body) == (200, index)
            assert response.headers["connection"] == "close" and c.is_closed()
        for raw in (b"GET / HTTP/1.1\r\n\r\n", b"GET / HTTP/1.1\r\nUser-Agent: no host\r\n\r\n"):
            with HttpConnection(w) as c:
                response = c.request(raw)
                assert response.status == 400, raw
                assert response.headers["connection"] == "close" and c.is_closed()
        with HttpConnection(w) as c:
            assert c.request(b"GET / HTTP/1.1\r\nHost: any.name\r\n\r\n").body == index
    finally:
        w.stop()


def closed_after(sock, since, limit=90):
    """Seconds from `since` until the server closes the socket (reading and
    dropping what it sends); None when it is still open after `limit`."""
    sock.settimeout(1)
    while time.monotonic() - since < limit:
        try:
            if not sock.recv(65536):
                return time.monotonic() - since
        except socket.timeout:
            continue
        except ConnectionResetError:
            return time.monotonic() - since
    return None


def test_requests_that_stop_arriving_are_closed_after_a_minute(tmp_path):
    """Clients that hold a connection without finishing a request, all at
    once (a minute in all): each is closed a minute after it stopped (or, for
    a header block, after its first byte), whatever KeepAlive says; idle
    connections between requests follow KeepAlive, also as shipped."""
    def prepare(program):
        shutil.copy(PLUGINS / "test_plugin.dll", program.dir / "Plugins")
        (tmp_path / "site").mkdir()
        (tmp_path / "site" / "index.html").write_bytes(b"index")
        write_site(program, "quiet.ini", "localhost", win_path(tmp_path / "site") + "\\", run_level="exec")

    quiet = start_worker(tmp_path / "quiet", prepare, {"Settings": {"LoadedPlugins": "test_plugin.dll"},
                                                       "Handler": {"reg_ext": "tst", "tst": "TestPlugin"}})
    shipped_program = lay_out_program(tmp_path / "shipped")
    shipped_port = free_port()
    ini = shipped_program.ini()
    ini.write_bytes(ini.read_bytes().replace(b"Port=80\r\n", f"Port={shipped_port}\r\n".encode()))
    shipped = Worker(shipped_program, shipped_port).start()
    results = {}

    def silent():
        sock = quiet.connect()
        results["silent"] = closed_after(sock, time.monotonic())

    def header_line_every_five_seconds():
        sock = quiet.connect()
        first = time.monotonic()
        sock.sendall(b"GET / HTTP/1.1\r\n")
        for n in range(1, 18):
            closed = closed_after(sock, first, limit=5 * n)
            if closed is not None:
                results["slow header"] = closed
                return
            sock.sendall(f"X-Line-{n}: x\r\n".encode())

    def body_stalls():
        sock = quiet.connect()
        sock.sendall(b"POST /x.tst?post HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nabc")
        results["stalled body"] = closed_after(sock, time.monotonic())

    def body_trickles():
        with HttpConnection(quiet) as c:
            c.send(b"POST /x.tst?post HTTP/1.1\r\nHost: localhost\r\nContent-Length: 16\r\n\r\n")
            for _ in range(15):
                time.sleep(5)
                c.send(b"b")
            c.send(b"b")
            results["trickled body"] = c.read_response().body

    def idle_between_requests(worker, name):
        with HttpConnection(worker) as c:
            assert c.request(get_request("/")).status == 200
            results[name] = closed_after(c.sock, time.monotonic(), limit=72)

    clients = [threading.Thread(target=target, args=args) for target, args in (
        (silent, ()), (header_line_every_five_seconds, ()), (body_stalls, ()), (body_trickles, ()),
        (idle_between_requests, (quiet, "idle, KeepAlive=0")), (idle_between_requests, (shipped, "idle, shipped")))]
    try:
        for client in clients:
            client.start()
        with HttpConnection(quiet) as c:
            assert c.request(get_request("/")).status == 200
        for client in clients:
            client.join(timeout=150)
    finally:
        quiet.stop()
        shipped.stop()
    for name in ("silent", "slow header", "stalled body", "idle, shipped"):
        assert results.get(name) is not None and 59 <= results[name] <= 70, (name, results)
    assert results["trickled body"] == b"b" * 16, results
    assert results["idle, KeepAlive=0"] is None, results


def test_shipped_settings_keep_idle_connections_one_minute(tmp_path):
    program = lay_out_program(tmp_path / "Varne")
    lines = program.ini().read_bytes().decode("gbk").split("\r\n")
    assert "KeepAlive=60000" in lines
    assert "Connections=1000" in lines
