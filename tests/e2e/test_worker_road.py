"""varne.exe /worker on the request road: virtual hosts, the error pages, the
keep-alive tests, headers split over segments, attack paths, the pid file and
a port that another program holds."""
import re
import socket
import time

import pytest

from conftest import (HttpConnection, TOOLS, get_request, lay_out_program, start_worker, strict_exchange,
                      win_path, wine, write_site, write_worker_settings, free_port)

SECRET = b"the secret outside every document root"


@pytest.fixture(scope="module")
def base(tmp_path_factory):
    return tmp_path_factory.mktemp("road")


@pytest.fixture(scope="module")
def worker(base):
    def prepare(program):
        (base / "secret.txt").write_bytes(SECRET)
        for name, page in (("site1", b"site one"), ("site2", b"site two")):
            root = base / name
            (root / "docs").mkdir(parents=True)
            (root / "index.html").write_bytes(page)
            (root / "docs" / "a.txt").write_bytes(b"a text")
            (root / "script.php").write_bytes(b"<?php the source ?>")
        write_site(program, "one.ini", "site1.test", win_path(base / "site1") + "\\")
        write_site(program, "two.ini", "Site2.Test", win_path(base / "site2") + "\\", run_level="exec")
    w = start_worker(base / "Varne", prepare, {"Handler": {"reg_ext": "php", "php": "TestPlugin"}})
    yield w
    w.stop()


def page_title(response):
    body = response.body.decode("utf-8")
    return body[body.index("<title>") + 7:body.index("</title>")]


def test_virtual_host_chosen_by_host_name(worker):
    cases = [("site1.test", 200, b"site one"), ("SITE1.test:8080", 200, b"site one"),
             ("site2.test", 200, b"site two"), ("site2.Test", 200, b"site two")]
    with HttpConnection(worker) as c:
        for host, status, body in cases:
            response = c.request(get_request("/", host=host))
            assert (response.status, response.body) == (status, body), host
    for request in (get_request("/", host="other.test"), b"GET / HTTP/1.1\r\nUser-Agent: u\r\n\r\n"):
        with HttpConnection(worker) as c:
            response = c.request(request)
            assert response.status == 400 and page_title(response) == "400 - Bad Request"
            assert response.headers["connection"] == "close"
            assert c.is_closed()


def test_error_pages(worker):
    long_path = "/" + "a" * 259
    cases = [
        (get_request("/missing.html", host="site1.test"), 404, "404 - Not Found"),
        (get_request("/docs/a.txt.", host="site1.test"), 404, "404 - Not Found"),
        (get_request("/%2e%2e/secret.txt", host="site1.test"), 403, "403 - Forbidden"),
        (get_request(long_path, host="site1.test"), 414, "414 - Request-URI Too Long"),
        (b"POST /index.html HTTP/1.1\r\nHost: site1.test\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n",
         405, "405 - Method Not Allowed"),
        # A mapping to a plug-in that is not loaded, whatever the site's run level.
        (get_request("/script.php", host="site1.test"), 500, "500 - Internal Server Error"),
        (get_request("/script.php", host="site2.test"), 500, "500 - Internal Server Error"),
    ]
    with HttpConnection(worker) as c:
        for raw, status, title in cases:
            response = c.request(raw)
            assert (response.status, page_title(response)) == (status, title), raw
            assert response.headers["content-type"] == "text/html; charset=utf-8"
            assert int(response.headers["content-length"]) == len(response.body)
    with HttpConnection(worker) as c:
        page = c.request(get_request("/script.php", host="site1.test")).body.decode("utf-8")
        assert "找不到适用于 TestPlugin 的插件。" in page


def test_bad_request_lines_get_400_and_close(worker):
    for raw in (b"GET / HTTP/1.1 extra\r\nHost: site1.test\r\n\r\n", b"GET /a:b HTTP/1.1\r\nHost: site1.test\r\n\r\n",
                b"GET / HTTP/1.1\r\nHost: site1.test\r\nContent-Length: 5x\r\n\r\n"):
        with HttpConnection(worker) as c:
            response = c.request(raw)
            assert response.status == 400, raw
            assert response.headers["connection"] == "close"
            assert c.is_closed(), raw


def test_other_methods_are_dropped_without_reply(worker):
    for raw in (b"PUT / HTTP/1.1\r\nHost: site1.test\r\n\r\n", b"get / HTTP/1.1\r\n\r\n", b"DELETE / HTTP/1.1\r\n\r\n"):
        with HttpConnection(worker) as c:
            c.send(raw)
            assert c.is_closed() and c.buffer == b"", raw


def test_keep_alive_by_the_two_tests(worker):
    cases = [
        # GET and HEAD replies: closed only when the client says close.
        (get_request("/missing", host="site1.test"), False, "Keep-Alive", False),
        (get_request("/missing", host="site1.test", headers=["Connection: close"]), False, "close", True),
        (get_request("/", host="site1.test"), False, "Keep-Alive", False),
        # HTTP/1.0 closes unless it asks to keep the connection.
        (b"GET / HTTP/1.0\r\nHost: site1.test\r\n\r\n", False, "close", True),
        (b"GET / HTTP/1.0\r\nHost: site1.test\r\nConnection: Keep-Alive\r\n\r\n", False, "Keep-Alive", False),
        # A HEAD for a whole file ends with the request test; with a range, the response test.
        (get_request("/", host="site1.test", method="HEAD"), True, "close", True),
        (get_request("/", host="site1.test", method="HEAD", headers=["Connection: keep-alive"]), True,
         "Keep-Alive", False),
        (get_request("/", host="site1.test", method="HEAD", headers=["Range: bytes=2-"]), True, "Keep-Alive", False),
        # Every POST reply ends with the request test.
        (b"POST /a.html HTTP/1.1\r\nHost: site1.test\r\nContent-Length: 0\r\n\r\n", False, "close", True),
        (b"POST /a.html HTTP/1.1\r\nHost: site1.test\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n",
         False, "Keep-Alive", False),
    ]
    for raw, head, said, closes in cases:
        with HttpConnection(worker) as c:
            response = c.request(raw, head=head)
            assert response.headers["connection"] == said, raw
            if closes:
                assert c.is_closed(), raw
            else:
                assert c.request(get_request("/", host="site1.test")).body == b"site one", raw


def test_strict_framing_of_a_run_of_replies(worker):
    replies = strict_exchange(worker, [("GET", "/", [("Host", "site1.test")]),
                                       ("GET", "/missing", [("Host", "site1.test")]),
                                       ("HEAD", "/docs/a.txt", [("Host", "site1.test"), ("Range", "bytes=1-")]),
                                       ("GET", "/docs/a.txt", [("Host", "site1.test"), ("Range", "bytes=1-3")])])
    assert [status for status, _, _ in replies] == [200, 404, 206, 206]
    assert replies[0][2] == b"site one" and replies[3][2] == b" te"


def test_headers_split_over_segments(worker):
    with HttpConnection(worker) as c:
        for piece in (b"GET /docs/a.txt HT", b"TP/1.1\r\nHost: site1.", b"test\r\n", b"\r\n"):
            c.send(piece)
            time.sleep(0.2)
        assert c.read_response().body == b"a text"
        # A POST whose header block is split gets one interim reply, then its answer.
        c.send(b"POST /index.html HTTP/1.1\r\nHost: site1.test\r\n")
        time.sleep(0.3)
        c.send(b"Connection: keep-alive\r\nContent-Length: 3\r\n\r\nabc")
        interim = c.read_response()
        assert interim.status == 100
        assert [name for name, _ in interim.header_list] == ["Server", "Date", "Content-Type", "Connection"]
        assert c.read_response().status == 405
        assert c.request(get_request("/", host="site1.test")).body == b"site one"


def test_two_requests_in_one_segment_get_two_replies(worker):
    with HttpConnection(worker) as c:
        c.send(get_request("/", host="site1.test") + get_request("/docs/a.txt", host="site1.test"))
        assert c.read_response().body == b"site one"
        assert c.read_response().body == b"a text"


def test_current_folder_names_are_resolved(worker):
    with HttpConnection(worker) as c:
        for path in ("/docs/./a.txt", "/./docs/%2e/a.txt", "/docs/././a.txt?x=1"):
            response = c.request(get_request(path, host="site1.test"))
            assert (response.status, response.body) == (200, b"a text"), path
        for path in ("/docs/./../../secret.txt", "/docs/."):
            assert c.request(get_request(path, host="site1.test")).status == 403, path


ATTACKS = ["/../secret.txt", "/%2e%2e/secret.txt", "/%2e%2e%2fsecret.txt", "/docs/..%2f..%2fsecret.txt",
           "/%5c..%5csecret.txt", "/docs%5c..%5c..%5csecret.txt", "/%c0%ae%c0%ae/secret.txt", "/..%20/secret.txt",
           "/docs/../../secret.txt", "/..\\secret.txt", "/docs/.%2e/.%2e/secret.txt", "/%2e%2e%5csecret.txt",
           "/index.html::$DATA", "/script.php::$DATA", "/script.php%20", "/script.php.", "/script.php%2e",
           "/script.ph%70%20", "/docs/a.txt%00.php", "/c:/windows/win.ini", "/C:%5cwindows%5cwin.ini",
           "//..//..//secret.txt", "/docs/./../../secret.txt"]


def test_attack_paths_never_leave_the_root_or_show_a_script(worker):
    for path in ATTACKS:
        for host in ("site1.test", "site2.test"):
            with HttpConnection(worker) as c:
                try:
                    response = c.request(get_request(path, host=host))
                except ConnectionError:
                    continue
                assert response.status in (400, 403, 404, 500), (path, host, response.status)
                assert SECRET not in response.body and b"the source" not in response.body, (path, host)


def test_access_log_lines(worker):
    with HttpConnection(worker) as c:
        c.request(get_request("/missing.txt", host="site1.test", headers=["User-Agent: probe/1"]))
    with HttpConnection(worker) as c:
        port = c.sock.getsockname()[1]
        c.request(b"GET / HTTP/1.1\r\nHost: nowhere\r\n\r\n")
        assert c.is_closed()
    time.sleep(0.5)
    lines = worker.access_log()
    assert any(re.fullmatch(r'127\.0\.0\.1:\d+ "GET /missing\.txt HTTP/1\.1" 404 \d+ "probe/1"', line) for line in lines)
    assert any(re.fullmatch(rf'127\.0\.0\.1:{port} "  HTTP/1\.1" 400 \d+ ""', line) for line in lines), lines


def test_pid_file_names_the_worker(worker):
    pid = (worker.program.dir / "Varne.pid").read_bytes()
    assert pid.isdigit()
    listed = wine([TOOLS / "processtool.exe", "list"]).stdout.decode()
    assert any(line.split(" ", 2)[0] == pid.decode() and line.split(" ", 2)[2].lower() == "varne.exe"
               for line in listed.splitlines())


def test_connection_limit_gives_503(tmp_path):
    w = start_worker(tmp_path / "Varne", changes={"Performance": {"Connections": "2"}})
    try:
        held = [w.connect() for _ in range(2)]
        time.sleep(0.5)
        with HttpConnection(w) as c:
            response = c.request(get_request("/"))
            assert response.status == 503 and page_title(response) == "503 - Service Unavailable"
            assert response.headers["connection"] == "close"
            assert c.is_closed()
        for sock in held:
            sock.close()
        time.sleep(0.5)
        with HttpConnection(w) as c:
            assert c.request(get_request("/")).status == 200
    finally:
        w.stop()


def test_port_in_use_ends_with_10007(tmp_path):
    program = lay_out_program(tmp_path / "Varne")
    with socket.socket() as holder:
        holder.bind(("0.0.0.0", 0))
        holder.listen()
        write_worker_settings(program, holder.getsockname()[1])
        code, _ = program.run("/worker")
    assert code == 10007
    messages = program.error_log().decode("gbk")
    assert "[Worker] Error(10007) Unable to start server object. Bind SOCKET Fail\r\n" in messages


def test_refused_settings_end_with_10007(tmp_path):
    program = lay_out_program(tmp_path / "Varne")
    write_worker_settings(program, free_port(), {"Performance": {"WorkerThreads": "0"}})
    code, _ = program.run("/worker")
    assert code == 10007
    assert "[Worker] Error(10007) Unable to start server object. Invalid Parameter\r\n" in \
        program.error_log().decode("gbk")


def test_idle_connections_are_swept(tmp_path):
    w = start_worker(tmp_path / "Varne", changes={"Performance": {"KeepAlive": "1000"}})
    try:
        with HttpConnection(w) as c:
            assert c.request(get_request("/")).status == 200
            quiet_since = time.monotonic()
            assert c.is_closed(wait=8)
            assert time.monotonic() - quiet_since < 5
        # A connection that keeps asking is not swept.
        with HttpConnection(w) as c:
            for _ in range(6):
                assert c.request(get_request("/")).status == 200
                time.sleep(0.4)
    finally:
        w.stop()
