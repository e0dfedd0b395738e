"""Replies of misbehaving applications through the real server, each read by
h11 with a second request pipelined behind it: varne.exe /worker with
Varne_FCGI.dll in front of fastcgi_peer.py's `misbehave` application (the
query string picks what it does wrong), and vCGI.dll running tests/tools'
cgiprog.exe, which writes the raw output that its query string carries."""
import threading
import urllib.parse

import pytest

from conftest import TOOLS, pipelined_exchange, start_worker, win_path, write_site
from fastcgi_peer import FastCgiPeer, misbehave

CGIPROG = TOOLS / "cgiprog.exe"
CONNECTION_ONLY = ("transfer-encoding", "keep-alive", "te", "trailer", "upgrade", "proxy-connection")


@pytest.fixture(scope="module")
def worker(tmp_path_factory):
    application = FastCgiPeer(misbehave)
    site = tmp_path_factory.mktemp("site")
    for name in ("x.php", "x.cgi"):
        (site / name).write_bytes(b"not served")

    def prepare(program):
        root = win_path(site) + "\\"
        write_site(program, "fcgi.ini", "fcgi.test", root, run_level="exec",
                   extra=["", "[FastCGI]", "IP=127.0.0.1", f"Port={application.port}"])
        write_site(program, "cgi.ini", "cgi.test", root, run_level="exec",
                   extra=["", "[CGI]", f"app={win_path(CGIPROG)}"])
    changes = {"Settings": {"LoadedPlugins": "Varne_FCGI.dll,vCGI.dll"},
               "Handler": {"reg_ext": "php,cgi", "php": "FastCGI", "cgi": "CGI"}}
    w = start_worker(tmp_path_factory.mktemp("replies") / "Varne", prepare, changes)
    yield w
    w.stop()
    application.close()


def fastcgi(misbehaviour):
    return ("GET", "/x.php?" + misbehaviour, [("Host", "fcgi.test")])


def cgi(output):
    return ("GET", "/x.cgi?raw=" + urllib.parse.quote(output, safe=""), [("Host", "cgi.test")])


FOLLOWERS = {"fcgi.test": (fastcgi("good"), b"ok"), "cgi.test": (("GET", "/x.cgi", [("Host", "cgi.test")]), b"hello")}


def exchange_with_follower(worker, request):
    """The reply to the request and to a good one pipelined behind it, which
    must come whole after it on the same connection."""
    follower, follower_body = FOLLOWERS[dict(request[2])["Host"]]
    first, second = pipelined_exchange(worker, [request, follower])
    assert (second[0], second[2]) == (200, follower_body)
    return first


def check_page(reply, status):
    code, headers, body = reply
    assert code == status, (code, headers, body[:200])
    assert f"{status} - ".encode() in body
    assert not set(CONNECTION_ONLY) & set(headers)


def check_relayed(reply, body, headers):
    code, got_headers, got_body = reply
    assert (code, got_body) == (200, body), (code, got_headers)
    assert not set(CONNECTION_ONLY) & set(got_headers), got_headers
    assert got_headers["connection"] == "Keep-Alive"
    for name, value in headers.items():
        assert got_headers.get(name) == value, (name, got_headers)


BAD_LINES = (b"Content-Type: text/plain\r\nX-Nul: a\0X-Injected-Nul: 1\r\nX Space Name: 1\r\n"
             b"Set-Cookie: a=b\r\n X-Folded: 1\r\nX-Good: yes\r\n\r\nlines")
# Header lines that must not reach the client, and lines that must.
BAD_LINES_SENT = {"set-cookie": "a=b", "x-good": "yes", "x-nul": None, "x-injected-nul": None,
                  "x space name": None, "x-folded": None, "content-length": "5"}

# One row per misbehaviour: the request and what the client must get, a
# status for an error page or (body, headers that must be there or, as None,
# must not) for a relayed reply.
ROWS = [
    ("fastcgi chunked", fastcgi("chunked"), (b"fourteen bytes", {"content-length": "14"})),
    ("fastcgi hop-by-hop lines", fastcgi("hop-by-hop"), (b"hop", {"content-length": "3"})),
    ("fastcgi long Content-Length, close without end", fastcgi("long-claim-close"), 502),
    ("fastcgi long Content-Length, ended", fastcgi("long-claim-ended"), 502),
    ("fastcgi record cut after 37 of 60000 bytes", fastcgi("record-cut"), 502),
    ("fastcgi 5 MiB then close", fastcgi("big-then-close"), 502),
    ("fastcgi CR inside Status", fastcgi("status-cr"), 502),
    ("fastcgi Status of eleven digits", fastcgi("status-long"), 502),
    ("fastcgi 1xx Status", fastcgi("status-1xx"), 502),
    ("fastcgi NUL, blank in a name, folded line", fastcgi("bad-lines"), (b"lines", BAD_LINES_SENT)),
    ("fastcgi 204 with a body", fastcgi("no-content"), (204, {"content-length": None})),
    ("fastcgi 304 with a length and a body", fastcgi("not-modified"), (304, {"content-length": None})),
    ("fastcgi record of version 9", fastcgi("wrong-version"), 502),
    ("fastcgi records of another request id", fastcgi("wrong-id"), 502),
    ("cgi chunked", cgi(b"Transfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\nfourteen bytes"),
     (b"fourteen bytes", {"content-length": "14"})),
    ("cgi hop-by-hop lines", cgi(b"Connection: Upgrade\r\nKeep-Alive: timeout=5\r\nTE: trailers\r\nTrailer: X\r\n"
                                 b"Upgrade: h2c\r\nProxy-Connection: close\r\n\r\nhop"), (b"hop", {})),
    ("cgi long Content-Length", cgi(b"Content-Length: 1000000\r\n\r\n0123456789"), 502),
    ("cgi CR inside Status", cgi(b"Status: 200 OK\rX-Injected: 1\r\nContent-Type: text/plain\r\n\r\ncr"), 502),
    ("cgi Status of eleven digits", cgi(b"Status: 99999999999 Weird\r\n\r\nlong"), 502),
    ("cgi 1xx Status", cgi(b"Status: 100 Continue\r\n\r\nearly"), 502),
    ("cgi NUL, blank in a name, folded line", cgi(BAD_LINES), (b"lines", BAD_LINES_SENT)),
    ("cgi 204 with a body", cgi(b"Status: 204 No Content\r\n\r\nnever sent"), (204, {"content-length": None})),
]


@pytest.mark.parametrize("request_, expected", [pytest.param(r, e, id=name) for name, r, e in ROWS])
def test_misbehaving_application(worker, request_, expected):
    reply = exchange_with_follower(worker, request_)
    if isinstance(expected, int):
        check_page(reply, expected)
        return
    what, headers = expected
    if isinstance(what, int):
        code, got_headers, body = reply
        assert (code, body) == (what, b""), (code, got_headers)
        for name, value in headers.items():
            assert got_headers.get(name) == value, (name, got_headers)
    else:
        check_relayed(reply, what, headers)


def test_trickling_applications_get_the_504_page(worker):
    # FastCGI: one byte every 5 s past the plug-in's 60 s; CGI: past its 30 s.
    replies = {}

    def run(name, request):
        replies[name] = exchange_with_follower(worker, request)
    threads = [threading.Thread(target=run, args=(name, request))
               for name, request in (("fastcgi", fastcgi("trickle")),
                                     ("cgi", ("GET", "/x.cgi?trickle", [("Host", "cgi.test")])))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(150)
    assert set(replies) == {"fastcgi", "cgi"}
    for reply in replies.values():
        check_page(reply, 504)
