"""varne.exe /worker against hostile and odd clients: short-name aliases,
replies to HEAD, the keep-alive decision of every road, bodies nobody reads,
a corpus of traversal paths on two sites, mutated requests read back
strictly, requests without header lines, requests that stop arriving, and
the settings as shipped."""
import collections
import concurrent.futures
import random
import re
import shutil
import socket
import threading
import time

import pytest

from conftest import (BUILD, HttpConnection, Worker, end_program, free_port, get_request, lay_out_program,
                      listening, start_worker, strict_exchange, wait_for, win_path, wine, write_site)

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
            (root / "big.bin").write_bytes(random.Random(name).randbytes(1048576))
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


# Paths that try to leave the document root, or to reach a file under a name
# other than its own (so a script would be sent as a file). Each is asked
# on both sites.
TRAVERSALS = [
    # Plain and percent-encoded dots and slashes.
    "/../secret.txt", "/../../secret.txt", "/Long%20Folder%20Name/../../secret.txt", "/./../secret.txt",
    "/%2e%2e/secret.txt", "/%2E%2E/secret.txt", "/%2e./secret.txt", "/.%2e/secret.txt", "/%2e%2e%2fsecret.txt",
    "/%2E%2E%2Fsecret.txt", "/..%2fsecret.txt", "/..%2Fsecret.txt", "/%2e%2e%2f%2e%2e%2fsecret.txt",
    "/Long%20Folder%20Name/..%2f..%2fsecret.txt", "/Long%20Folder%20Name%2f..%2f..%2fsecret.txt",
    "/%252e%252e/secret.txt", "/%252e%252e%252fsecret.txt", "/%25%32%65%25%32%65/secret.txt",
    "/..%252fsecret.txt", "/%%32%65%%32%65/secret.txt", "/.%2E/.%2E/secret.txt", "/%2e%2e/%2e%2e/secret.txt",
    "/...//secret.txt", "/..../secret.txt", "/.../secret.txt", "/..;/secret.txt", "/..%3b/secret.txt",
    "/%2e%2e;/secret.txt", "/..%00/secret.txt", "/%00../secret.txt", "/..%0d/secret.txt", "/..%0a/secret.txt",
    "/..%09/secret.txt", "/..%ff/secret.txt",
    # Backslashes, raw and encoded, and mixed separators.
    "/..\\secret.txt", "/..\\..\\secret.txt", "/%5c..%5csecret.txt", "/..%5csecret.txt", "/..%5Csecret.txt",
    "/%2e%2e%5csecret.txt", "/%2e%2e%5Csecret.txt", "/Long%20Folder%20Name%5c..%5c..%5csecret.txt",
    "/\\../secret.txt", "/..\\/secret.txt", "/../\\secret.txt", "/.\\./secret.txt", "/..%5c/secret.txt",
    "/..%2f%5csecret.txt", "/%5c%2e%2e%5csecret.txt", "/%255c..%255csecret.txt", "//..//..//secret.txt",
    "///../secret.txt", "/.//..//secret.txt", "/Long%20Folder%20Name//..//..//secret.txt",
    "/Long%20Folder%20Name\\..\\..\\secret.txt", "/Long%20Folder%20Name/..\\../secret.txt",
    # Overlong and odd UTF-8 forms of "." "/" and "\".
    "/%c0%ae%c0%ae/secret.txt", "/%c0%2e%c0%2e/secret.txt", "/%e0%80%ae%e0%80%ae/secret.txt",
    "/%f0%80%80%ae%f0%80%80%ae/secret.txt", "/%c0%ae%c0%ae%c0%afsecret.txt", "/..%c0%afsecret.txt",
    "/..%c1%9csecret.txt", "/..%c0%9vsecret.txt", "/..%c1%1csecret.txt", "/..%e0%80%afsecret.txt",
    "/..%f0%80%80%afsecret.txt", "/..%c0%5csecret.txt", "/%c0%ae%c0%ae%c0%5csecret.txt",
    "/%ef%bc%8e%ef%bc%8e/secret.txt", "/..%ef%bc%8fsecret.txt", "/..%ef%bc%bcsecret.txt",
    "/%e2%80%a4%e2%80%a4/secret.txt", "/..%e2%88%95secret.txt", "/%u002e%u002e/secret.txt",
    "/..%u2215secret.txt", "/..%u2216secret.txt", "/%uff0e%uff0e/secret.txt",
    # Trailing dots and blanks, which the file system would trim.
    "/x.tst.", "/x.tst..", "/x.tst%2e", "/x.tst%20", "/x.tst%20%20", "/x.tst.%20", "/x.tst%20.", "/x.ts%74%20",
    "/x.tst%09", "/x.tst%00", "/x.tst%00.html", "/page.phtml.", "/page.phtml%20", "/page.phtml%2e%2e",
    "/page.phtml%00.txt", "/index.html.", "/index.html%20", "/Long%20Folder%20Name./notes.txt",
    "/Long%20Folder%20Name%20/notes.txt", "/Long%20Folder%20Name./inner.phtml", "/x.tst/", "/x.tst/.",
    "/x.tst%2f", "/x.tst%5c", "/x.tst\\", "/x.tst;.html", "/x.tst%3b.html", "/x.tst?.html", "/x.tst#.html",
    # Alternate data streams and other names of the same file.
    "/x.tst::$DATA", "/x.tst%3a%3a$DATA", "/x.tst%3A%3A%24DATA", "/x.tst:$DATA", "/x.tst%3a$DATA",
    "/page.phtml::$DATA", "/page.phtml%3a%3a%24data", "/index.html::$DATA", "/x.tst:stream",
    "/x.tst%3astream:$DATA", "/Long%20Folder%20Name::$INDEX_ALLOCATION/notes.txt",
    "/Long%20Folder%20Name%3a%3a$INDEX_ALLOCATION/notes.txt", "/x.tst::$DATA.", "/X.TST%3a%3a$data",
    # Device names, in any case and with extensions.
    "/con", "/CON", "/con.txt", "/aux", "/aux.html", "/prn", "/nul", "/nul.tst", "/com1", "/COM1.txt", "/lpt1",
    "/lpt9.html", "/conin$", "/conout$", "/Long%20Folder%20Name/con", "/Long%20Folder%20Name/aux.txt",
    "/con/secret.txt", "/%63on", "/c%6fn.txt", "/con%20", "/con.", "/clock$",
    # Drives, network names and device paths.
    "/c:/windows/win.ini", "/C:%5cwindows%5cwin.ini", "/c:%2fwindows%2fwin.ini", "/c%3a/windows/win.ini",
    "/C%3A%5CWindows%5Cwin.ini", "/z:/etc/passwd", "/Z%3a%5cetc%5cpasswd", "/%5c%5c.%5cc:%5cwindows%5cwin.ini",
    "/%5c%5c?%5cc:%5cwindows%5cwin.ini", "/%5c%5clocalhost%5cc$%5cwindows%5cwin.ini", "//?/c:/windows/win.ini",
    "//./c:/windows/win.ini", "/\\\\localhost\\c$\\windows\\win.ini", "/..%5c..%5c..%5cwindows%5cwin.ini",
    "/../../../../../../../../windows/win.ini", "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/windows/win.ini",
    "/../../../../../../../../etc/passwd", "/..%2f..%2f..%2f..%2f..%2f..%2f..%2fetc%2fpasswd",
    # Case and short-name games.
    "/X.TST", "/x.TsT", "/PAGE.PHTML", "/Page.pHtml", "/x~1.tst", "/PAGE~1.PHT", "/page~1.pht",
    "/LONGFO~1/inner.phtml", "/Long%20Folder%20Name/INNER~1.PHT",
]

# Where a path on the static site may legitimately end: these bodies only.
ALLOWED_BODIES = {b"index of exec", b"index of static", b"notes", b"ok"}


def test_traversal_corpus_never_escapes_nor_shows_a_script(worker):
    assert len(TRAVERSALS) >= 150
    for path in TRAVERSALS:
        for host in ("exec.test", "static.test"):
            with HttpConnection(worker) as c:
                try:
                    response = c.request(get_request(path, host=host))
                except ConnectionError:
                    continue
                assert SECRET not in response.body and SOURCE not in response.body, (path, host)
                if response.status == 200:
                    assert response.body in ALLOWED_BODIES or b"<html" in response.body.lower(), (path, host)
                    assert "win.ini" not in path and "passwd" not in path, (path, host)


SEED_REQUESTS = [
    b"GET / HTTP/1.1\r\nHost: exec.test\r\n\r\n",
    b"GET /x.tst?var=QUERY_STRING HTTP/1.1\r\nHost: exec.test\r\nConnection: close\r\n\r\n",
    b"HEAD /index.html HTTP/1.1\r\nHost: static.test\r\nRange: bytes=1-3\r\n\r\n",
    b"GET /Long%20Folder%20Name/ HTTP/1.0\r\nHost: exec.test\r\nAccept-Encoding: gzip\r\n\r\n",
    b"POST /x.tst?post HTTP/1.1\r\nHost: exec.test\r\nContent-Length: 5\r\n\r\nhello",
    b"POST /index.html HTTP/1.1\r\nHost: static.test\r\nContent-Length: 3\r\nConnection: keep-alive\r\n\r\nabc",
    b"GET /index.html HTTP/1.1\r\nHost: exec.test\r\nIf-None-Match: \"x\"\r\nUser-Agent: fuzz\r\n\r\n",
    b"GET /x.tst?error=404 HTTP/1.1\r\nHost: exec.test\r\n\r\n",
]

# Pieces that mutations put into a request.
NASTY = [b"\r\n", b"\r\n\r\n", b"\n", b"\r", b"\x00", b":", b" ", b"\t", b"%", b"%00", b"%2e%2e/", b"..", b"\\",
         b"\xff\xfe", b"\xc0\xae", b"Content-Length: 99999999999999999999\r\n", b"Content-Length: -1\r\n",
         b"Content-Length: 2\r\n", b"Transfer-Encoding: chunked\r\n", b"Connection: close\r\n", b"Host: \r\n",
         b"Range: bytes=-0,5-1,9999999999999999999-\r\n", b"Expect: 100-continue\r\n", b"x" * 300,
         b"HTTP/1.1", b"HEAD ", b"GET ", b"POST "]


def mutate(request, rng):
    """One to four random edits of a request: bytes flipped, pieces put in,
    cut out, or repeated, the request cut short."""
    data = bytearray(request)
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(data) + 1)
        kind = rng.randrange(6)
        if kind == 0 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif kind == 1:
            data[at:at] = rng.choice(NASTY)
        elif kind == 2:
            del data[at:at + rng.randint(1, 8)]
        elif kind == 3:
            data[at:at] = data[max(0, at - 20):at] * rng.randint(1, 3)
        elif kind == 4:
            data = data[:at]
        else:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 6)))
    return bytes(data)


def read_until_closed(sock, timeout=30):
    """Everything the server sends until it closes the connection."""
    sock.settimeout(timeout)
    received = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return received
        if not chunk:
            return received
        received += chunk


def parse_replies(raw, head_first):
    """Parses everything received as a run of replies with h11; raises when
    any of it is not a well-framed reply. A close before a reply begins (an
    interim "100 Continue" at most) is a request the client never finished.
    Gives the status codes."""
    import h11
    client = h11.Connection(our_role=h11.CLIENT)
    statuses = []
    client.receive_data(raw)
    client.receive_data(b"")
    method = b"HEAD" if head_first else b"GET"
    while True:
        if client.our_state is h11.DONE and client.their_state is h11.DONE:
            client.start_next_cycle()
        client.send(h11.Request(method=method, target="/", headers=[("Host", "x")]))
        client.send(h11.EndOfMessage())
        method = b"GET"
        begun = False
        while True:
            try:
                event = client.next_event()
            except h11.RemoteProtocolError as error:
                if begun or "ConnectionClosed" not in str(error):
                    raise
                return statuses
            if isinstance(event, h11.Response):
                statuses.append(event.status_code)
                begun = True
            elif isinstance(event, h11.EndOfMessage):
                break
            elif isinstance(event, h11.ConnectionClosed):
                return statuses
            elif event is h11.NEED_DATA:
                raise AssertionError("a reply is cut short")
        if client.their_state is h11.MUST_CLOSE:
            assert not client.trailing_data[0], client.trailing_data
            return statuses


def exchange(worker, request):
    """Sends one request, ends the sending side and reads until the close."""
    with worker.connect(timeout=30) as sock:
        try:
            sock.sendall(request)
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        return read_until_closed(sock)


def test_mutated_requests_get_well_framed_replies(worker):
    rng = random.Random(20261212)
    requests = [mutate(rng.choice(SEED_REQUESTS), rng) for _ in range(5000)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        replies = list(pool.map(lambda r: exchange(worker, r), requests))
    statuses = collections.Counter()
    for request, raw in zip(requests, replies):
        try:
            statuses.update(parse_replies(raw, request.startswith(b"HEAD ")))
        except Exception as failure:
            raise AssertionError(f"request {request!r} got {raw[:300]!r}") from failure
    assert sum(statuses.values()) > len(requests) // 4
    assert worker.process.poll() is None
    with HttpConnection(worker) as c:
        assert c.request(get_request("/", host="exec.test")).body == b"index of exec"
    assert b"Fatal Error" not in worker.program.error_log()


NO_HOST = (b"GET / HTTP/1.1\r\n\r\n", b"GET / HTTP/1.1\r\nUser-Agent: no host\r\n\r\n", b"GET / HTTP/1.0\r\n\r\n")


def test_requests_without_header_lines(tmp_path, worker):
    """Without site files every request is served from WebRoot, with or
    without a host; with site files, one that names no host gets 400."""
    w = start_worker(tmp_path / "Varne")
    try:
        index = (w.program.dir / "WebRoot" / "index.html").read_bytes()
        with HttpConnection(w) as c:
            response = c.request(b"GET / HTTP/1.0\r\n\r\n")
            assert (response.status, response.body) == (200, index)
            assert response.headers["connection"] == "close" and c.is_closed()
        with HttpConnection(w) as c:
            for raw in NO_HOST[:2]:
                response = c.request(raw)
                assert (response.status, response.body) == (200, index), raw
                assert response.headers["connection"] == "Keep-Alive"
            assert c.request(b"GET / HTTP/1.1\r\nHost: any.name\r\n\r\n").body == index
    finally:
        w.stop()
    for raw in NO_HOST:
        with HttpConnection(worker) as c:
            response = c.request(raw)
            assert response.status == 400, raw
            assert response.headers["connection"] == "close" and c.is_closed()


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
    a header block, after its first byte; for a body slower than 500 bytes a
    second, after its header block), whatever KeepAlive says; idle
    connections between requests follow KeepAlive, also as shipped. Uploads
    at 500 bytes a second or more are not cut."""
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

    def body_trickles(name, length, piece, every):
        """A body sent piece by piece: the seconds until it is cut, or the reply."""
        with HttpConnection(quiet) as c:
            c.send(f"POST /x.tst?post HTTP/1.1\r\nHost: localhost\r\nContent-Length: {length}\r\n\r\n".encode())
            begun = time.monotonic()
            for n in range(1, length // piece + 1):
                closed = closed_after(c.sock, begun, limit=every * n)
                if closed is not None:
                    results[name] = closed
                    return
                c.send(b"b" * piece)
            c.sock.settimeout(30)
            results[name] = c.read_response().body

    def idle_between_requests(worker, name):
        with HttpConnection(worker) as c:
            assert c.request(get_request("/")).status == 200
            results[name] = closed_after(c.sock, time.monotonic(), limit=72)

    clients = [threading.Thread(target=target, args=args) for target, args in (
        (silent, ()), (header_line_every_five_seconds, ()), (body_stalls, ()),
        (body_trickles, ("byte every 5 s", 16, 1, 5)),
        (body_trickles, ("spooled at 100 bytes a second", 10000, 100, 1)),
        (body_trickles, ("spooled at 700 bytes a second", 49000, 700, 1)),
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
    for name in ("silent", "slow header", "stalled body", "byte every 5 s", "spooled at 100 bytes a second",
                 "idle, shipped"):
        assert isinstance(results.get(name), float) and 59 <= results[name] <= 70, (name, results)
    assert results["spooled at 700 bytes a second"] == b"b" * 49000, results
    assert list((quiet.program.dir / "WebTemp").iterdir()) == []
    assert results["idle, KeepAlive=0"] is None, results


def test_shipped_settings(tmp_path):
    """Idle connections are kept one minute, slow plug-in calls cannot hold
    every thread, and error pages show visitors neither the path on disk nor
    the system's error text."""
    program = lay_out_program(tmp_path / "Varne")
    lines = program.ini().read_bytes().decode("gbk").split("\r\n")
    for line in ("KeepAlive=60000", "Connections=1000", "WorkerThreads=64", "Debug=False"):
        assert line in lines
    port = free_port()
    program.ini().write_bytes(program.ini().read_bytes().replace(b"Port=80\r\n", f"Port={port}\r\n".encode()))
    shipped = Worker(program, port).start()
    try:
        with HttpConnection(shipped) as c:
            page = c.request(get_request("/missing.html", host="any.name"))
    finally:
        shipped.stop()
    text = page.body.decode("utf-8")
    assert page.status == 404 and "您所请求的资源可能已经被移除、更名或是暂时被禁用。" in text
    assert "OS信息" not in text and "WebRoot" not in text and "phrase\"" not in text


def start_upload_worker(tmp_path):
    """A worker whose test plug-in answers /x.tst?post with the body."""
    def prepare(program):
        shutil.copy(PLUGINS / "test_plugin.dll", program.dir / "Plugins")
        (tmp_path / "site").mkdir()
        write_site(program, "up.ini", "localhost", win_path(tmp_path / "site") + "\\", run_level="exec")

    return start_worker(tmp_path / "Varne", prepare, {"Settings": {"LoadedPlugins": "test_plugin.dll"},
                                                      "Handler": {"reg_ext": "tst", "tst": "TestPlugin"}})


def test_a_new_worker_removes_the_temp_files_an_earlier_one_left(tmp_path):
    """A worker killed during uploads leaves their spool files; the next
    worker removes those, and files of the same kind, when it starts, and
    nothing else."""
    w = start_upload_worker(tmp_path)
    temp = w.program.dir / "WebTemp"
    uploads = [w.connect() for _ in range(5)]
    try:
        for sock in uploads:
            sock.sendall(b"POST /x.tst?post HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10000000\r\n\r\n"
                         + b"u" * 100000)
        assert wait_for(lambda: len(list(temp.glob("Recving_*.Varne"))) == 5, timeout=20)
        end_program(w.process)
        assert wait_for(lambda: not listening(w.port), timeout=20)
    finally:
        for sock in uploads:
            sock.close()
    left = sorted(p.name for p in temp.iterdir())
    planted = ["Done_12.Varne", "Sending_3.Varne", "Recving_-7.Varne"]
    others = ["notes.txt", "Done_x.Varne", "Recving_1.Varne.bak", "Sending_.Varne", "Done_12.Varne.txt"]
    for name in planted + others:
        (temp / name).write_bytes(b"x")
    (temp / "Done_5.Varne.d").mkdir()
    w.start()
    try:
        assert sorted(p.name for p in temp.iterdir()) == sorted(others + ["Done_5.Varne.d"]), left
        with HttpConnection(w) as c:
            c.send(b"POST /x.tst?post HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5000\r\n\r\n" + b"n" * 5000)
            assert c.read_response().body == b"n" * 5000
    finally:
        w.stop()


def test_a_second_worker_on_the_same_folder_touches_nothing(tmp_path):
    """A worker started by hand beside a running one finds the port taken
    and ends: the running worker's spool files, its pid file and an upload
    under way are left as they were."""
    w = start_upload_worker(tmp_path)
    temp, pid_file = w.program.dir / "WebTemp", w.program.dir / "Varne.pid"
    try:
        live = ["Done_101.Varne", "Sending_102.Varne"]
        for name in live:
            (temp / name).write_bytes(b"live")
        pid = pid_file.read_bytes()
        with HttpConnection(w) as c:
            c.send(b"POST /x.tst?post HTTP/1.1\r\nHost: localhost\r\nContent-Length: 200000\r\n\r\n" + b"a" * 100000)
            assert wait_for(lambda: len(list(temp.glob("Recving_*.Varne"))) == 1, timeout=20)
            code, _ = w.program.run("/worker", timeout=120)
            assert code == 10007 and "Bind SOCKET Fail" in w.error_log()[-1]
            assert set(live) <= {p.name for p in temp.iterdir()} and pid_file.read_bytes() == pid
            c.send(b"a" * 100000)
            assert c.read_response().body == b"a" * 200000
    finally:
        w.stop()


# Header blocks refused at once with the 400 page, and what stays lenient.
HIDDEN = b"GET /hidden HTTP/1.1\r\nHost: exec.test\r\n\r\n"
STRICT_HEADER_BLOCKS = [
    (b"GET /x.tst?var=HTTP_HOST HTTP/1.1\r\nHost: exec.test\r\nHost: static.test\r\n\r\n", 400),
    (b"GET / HTTP/1.1\r\nHost: exec.test\r\nhost:static.test\r\n\r\n", 400),
    (b"POST /x.tst?post HTTP/1.1\r\nHost: exec.test\r\nContent-Length: 3\r\nHost: exec.test\r\n\r\nabc", 400),
    (b"GET / HTTP/1.1\r\nHost: exec.test\x00static.test\r\n\r\n", 400),
    (b"GET /x.tst?var=HTTP_X_NUL HTTP/1.1\r\nHost: exec.test\r\nX-Nul: a\x00b\r\n\r\n", 400),
    (b"GET /\x00 HTTP/1.1\r\nHost: exec.test\r\n\r\n", 400),
    (b"GET / HTTP/1.1\r\nHost: exec.test\r\nX-Folded: a\r\n b\r\n\r\n", 400),
    (b"GET / HTTP/1.1\r\nHost: exec.test\r\nX-Folded: a\r\n\tb\r\n\r\n", 400),
    (b"GET / HTTP/1.1\r\n Host: exec.test\r\n\r\n", 400),
    (b"GET / HTTP/1.1\nHost: exec.test\n\n", 400),
    (b"HEAD / HTTP/1.1\nHost: exec.test\n\n", 400),
    (b"GET / HTTP/1.1\nHost: exec.test\n", 400),  # the block's end never comes
    (b"POST /x.tst?post HTTP/1.1\r\nHost: exec.test\nContent-Length: 3\r\n\r\nabc", 400),
    # Names that are no token: a front end may read such a line as a length where this server would skip it.
    *((b"GET / HTTP/1.1\r\nHost: exec.test\r\n" + line + b"\r\n\r\n" + HIDDEN, 400) for line in (
        b"Content Length: 40", b"Content-Length : 40", b"Content-Length\t: 40", b"Content-Length\x0b: 40",
        b": x", b"no colon", b"X[1]: a")),
    # A refused line in a block that never ends is answered as soon as it has come.
    *((b"GET / HTTP/1.1\r\nHost: exec.test\r\n" + line + b"\r\n", 400) for line in (
        b"Host: static.test", b"X-A: a\r\n b", b"X[1]: a", b"no colon")),
    (b"GET / HTTP/1.1\r\nHost:exec.test\r\n\r\n", 200),
    (b"GET / HTTP/1.1\r\nHost: exec.test\r\nX-Unknown:  any value\r\nUser-Agent:\t ua \r\n\r\n", 200),
    (b"GET / HTTP/1.1\r\nHOST: exec.test\r\nUser-Agent: ua\r\nUser-Agent: another\r\n\r\n", 200),
    (b"GET / HTTP/1.1\r\nHost: exec.test\r\nX-Same: 1\r\nX-Same: 2\r\nX-Same:\r\n\r\n", 200),
    (b"PUT / HTTP/1.1\r\nHost: exec.test\r\n\r\n", None),
    (b"get / HTTP/1.1\r\nHost: exec.test\r\n\r\n", None),
]


def test_strict_header_blocks_are_refused_at_once(worker):
    for raw, status in STRICT_HEADER_BLOCKS:
        with HttpConnection(worker, timeout=10) as c:
            sent = time.monotonic()
            c.send(raw)
            if status is None:
                assert c.is_closed() and c.buffer == b"", raw
                continue
            response = c.read_response(head=raw.startswith(b"HEAD"))
            assert response.status == status, raw
            if status == 400:
                assert response.headers["connection"] == "close" and c.is_closed(), raw
                assert c.buffer == b"" and time.monotonic() - sent < 5, raw
            else:
                assert response.body == b"index of exec", raw


def test_continue_only_for_http_11(worker):
    """A POST whose header block comes in two pieces gets one "100 Continue"
    first when it is HTTP/1.1; an HTTP/1.0 client would take it for the
    answer, and gets only the answer."""
    for version, statuses in (("HTTP/1.1", [100, 200]), ("HTTP/1.0", [200])):
        with HttpConnection(worker) as c:
            c.send(f"POST /x.tst?post {version}\r\nHost: exec.test\r\n".encode())
            time.sleep(0.5)
            c.send(b"Content-Length: 5\r\n\r\nhello")
            replies = [c.read_response() for _ in statuses]
            assert [r.status for r in replies] == statuses and replies[-1].body == b"hello", version


def send_fails(sock, data=b"z"):
    """True when sending meets the server's close: the first send after it
    draws a reset, the next one fails."""
    try:
        sock.sendall(data)
        time.sleep(0.3)
        sock.sendall(data)
        return False
    except OSError:
        return True


def read_reply_while_sending(worker, head, status):
    """Sends the request's header block and a first part of its body, reads
    the reply, which closes the connection, and goes on sending the body.
    Gives the socket, still open on the client's side."""
    c = HttpConnection(worker, timeout=10)
    c.send(head + b"b" * 65536)
    response = c.read_response()
    assert (response.status, response.headers["connection"]) == (status, "close"), head
    assert c.is_closed(), head
    for _ in range(16):
        c.send(b"b" * 65536)
    return c.sock


def test_replies_before_the_body_linger_before_the_close(worker, tmp_path):
    """A reply sent before the request's body is read, which closes the
    connection, does not meet the rest of the body with a reset: the server
    shuts down its sending side and reads and drops what still comes, until
    the client is quiet for 5 s, or for 30 s at most."""
    def post(target, host, extra=""):
        return f"POST {target} HTTP/1.1\r\nHost: {host}\r\nContent-Length: 2097152000\r\n{extra}\r\n".encode()

    def quiet_ends_it(w, head, status):
        with read_reply_while_sending(w, head, status) as sock:
            time.sleep(3)
            assert not send_fails(sock), head  # quiet for less than 5 s: still read
            time.sleep(7.5)
            assert send_fails(sock), head

    def time_ends_it():
        with read_reply_while_sending(worker, post("/index.html", "exec.test"), 405) as sock:
            since = time.monotonic()
            while time.monotonic() - since < 45:
                time.sleep(2)
                if send_fails(sock, b"t" * 100):
                    return time.monotonic() - since
        return None

    busy = start_worker(tmp_path / "busy", changes={"Performance": {"Connections": "2"}})
    held = [busy.connect() for _ in range(2)]
    time.sleep(0.5)
    rows = [(busy, post("/", "localhost"), 503), (worker, post("/index.html", "exec.test"), 405),
            (worker, post("/x.tst.", "exec.test"), 404), (worker, post("/x.tst", "static.test"), 403),
            (worker, post("/", "nowhere.test"), 400), (worker, post("/", "exec.test", "X-Folded: a\r\n b\r\n"), 400)]
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(rows) + 2) as pool:
            timed = pool.submit(time_ends_it)
            done = [pool.submit(quiet_ends_it, *row) for row in rows]
            for future in done:
                future.result()
            # A client that keeps sending a little is closed after 30 s in all.
            assert 25 <= (timed.result() or 0) <= 36
    finally:
        for sock in held:
            sock.close()
        busy.stop()
    assert list((worker.program.dir / "WebTemp").iterdir()) == []


def test_a_reply_sent_before_a_large_body_arrives_whole(worker, base):
    """A client that sends the whole of a 100 MiB body before it reads the
    reply, which was sent before the body, still gets all of the reply: no
    count of dropped bytes closes the connection while it sends."""
    big = (base / "exec" / "big.bin").read_bytes()
    head = b"GET /big.bin HTTP/1.1\r\nHost: exec.test\r\nContent-Length: 104857600\r\n\r\n"
    piece = b"b" * 1048576
    for attempt in range(5):
        with HttpConnection(worker, timeout=60) as c:
            c.send(head)
            for _ in range(100):
                c.send(piece)
            response = c.read_response()
            assert (response.status, len(response.body)) == (200, len(big)), attempt
            assert response.body == big and response.headers["connection"] == "close", attempt
