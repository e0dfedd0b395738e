"""The plug-ins through the real server: varne.exe /worker loads
Varne_FCGI.dll, which reaches Debian's php-cgi on loopback, and vCGI.dll,
which runs tests/tools' cgiprog.exe and a .bat script through Wine's cmd.exe;
then a second worker with Varne_FPM.dll keeping a pool of tests/tools'
fcgirelay.exe processes that relay to the same php-cgi, and Varne_FCGI.dll
pointing at the pool's port."""
import hashlib
import json
import shutil

import pytest

from conftest import PHP_SCRIPTS as BASE_PHP_SCRIPTS
from conftest import (TOOLS, HttpConnection, free_port, get_request, list_processes, php_cgi_running,
                      pipelined_exchange, start_worker, strict_exchange, wait_for, win_path, write_site)

CMD = r"C:\windows\system32\cmd.exe"
CGIPROG = TOOLS / "cgiprog.exe"
NO_ANSWER_EXITED = "未收到CGI接口的传回收据，进程意外退出。"

PHP_SCRIPTS = {
    **BASE_PHP_SCRIPTS,
    "redirect.php": """<?php
header("Location: /hello.php");
""",
    "chunked.php": """<?php
header("Transfer-Encoding: chunked");
echo "fourteen bytes";
""",
}

BAT_SCRIPT = (b"@echo off\r\necho Content-Type: text/plain\r\necho X-Method: %REQUEST_METHOD%\r\n"
              b"echo.\r\necho bat %QUERY_STRING%\r\n")


def pattern(length):
    block = hashlib.sha256(b"live").digest() * 64
    return (block * (length // len(block) + 1))[:length]


@pytest.fixture(scope="module")
def php_site(tmp_path_factory):
    """The PHP site folder and php-cgi listening on loopback for it."""
    with php_cgi_running(tmp_path_factory.mktemp("php"), PHP_SCRIPTS) as found:
        yield found


@pytest.fixture(scope="module")
def cgi_site(tmp_path_factory):
    """The folder of the CGI sites: names the CGI program answers for and a .bat script."""
    site = tmp_path_factory.mktemp("cgi")
    for name in ("x.cgi", "index.html"):
        (site / name).write_bytes(b"not served")
    (site / "hello.bat").write_bytes(BAT_SCRIPT)
    return site


@pytest.fixture(scope="module")
def worker(tmp_path_factory, php_site, cgi_site):
    site, php_port = php_site

    def prepare(program):
        root = win_path(site) + "\\"
        write_site(program, "php.ini", "php.test", root, run_level="exec",
                   extra=["", "[FastCGI]", "IP=127.0.0.1", f"Port={php_port}"])
        write_site(program, "dead.ini", "dead.test", root, run_level="exec",
                   extra=["", "[FastCGI]", "IP=127.0.0.1", f"Port={free_port()}"])
        cgi_root = win_path(cgi_site) + "\\"
        write_site(program, "cgi.ini", "cgi.test", cgi_root, run_level="exec",
                   extra=["", "[CGI]", f"app={win_path(CGIPROG)}"])
        write_site(program, "bat.ini", "bat.test", cgi_root, run_level="exec",
                   extra=["", "[CGI]", f"app={CMD} /c %SCRIPT_FILENAME%"])
    changes = {"Settings": {"LoadedPlugins": "Varne_FCGI.dll,vCGI.dll"},
               "Handler": {"reg_ext": "php,cgi,bat", "php": "FastCGI", "cgi": "CGI", "bat": "CGI"}}
    w = start_worker(tmp_path_factory.mktemp("live") / "Varne", prepare, changes)
    yield w
    w.stop()


def post_request(target, body, host, headers=()):
    lines = [f"POST {target} HTTP/1.1", f"Host: {host}", f"Content-Length: {len(body)}", *headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def checked_json(response):
    assert response.status == 200, (response.status, response.body[:300])
    assert int(response.headers["content-length"]) == len(response.body)
    return json.loads(response.body)


# ---------------------------------------------------------------- FastCGI and php-cgi

def test_php_page_with_query_string_and_headers(worker, php_site):
    site, _ = php_site
    with HttpConnection(worker) as c:
        reply = checked_json(c.request(get_request(
            "/echo.php?a=%26&b=%2B&c=x+y", host="php.test", headers=["User-Agent: x y", "X-Custom: one two"])))
    assert reply["get"] == {"a": "&", "b": "+", "c": "x y"}
    server = reply["server"]
    assert server["QUERY_STRING"] == "a=%26&b=%2B&c=x+y"
    assert server["REQUEST_URI"] == "/echo.php?a=%26&b=%2B&c=x+y"
    assert server["REQUEST_METHOD"] == "GET"
    assert server["SCRIPT_NAME"] == "/echo.php"
    assert server["HTTP_HOST"] == "php.test"
    assert server["HTTP_USER_AGENT"] == "x y"
    assert server["HTTP_X_CUSTOM"] == "one two"
    assert server["SERVER_PORT"] == str(worker.port)
    assert server["SERVER_SOFTWARE"] == "Varne/0.3.1"
    assert server["REMOTE_ADDR"] == "127.0.0.1"
    # The site's root ends in a backslash and the request path starts with one: both stay.
    assert server["SCRIPT_FILENAME"] == win_path(site) + "\\\\echo.php"
    assert server["PATH_TRANSLATED"] == win_path(site) + "\\\\echo.php"


def test_php_form_post(worker):
    form = b"a=1&b=%26&c=%2B"
    with HttpConnection(worker) as c:
        reply = checked_json(c.request(post_request(
            "/echo.php", form, "php.test", ["Content-Type: application/x-www-form-urlencoded"])))
    assert reply["post"] == {"a": "1", "b": "&", "c": "+"}
    assert reply["server"]["CONTENT_LENGTH"] == str(len(form))
    assert reply["server"]["CONTENT_TYPE"] == "application/x-www-form-urlencoded"


def test_php_post_bodies_arrive_byte_exact(worker):
    # 4096 stays in memory, 4097 and above go through the spool file.
    with HttpConnection(worker) as c:
        for size in (4096, 4097, 1024 * 1024):
            body = pattern(size)
            reply = checked_json(c.request(post_request(
                "/echo.php", body, "php.test", ["Content-Type: application/octet-stream"])))
            assert (size, reply["input_length"], reply["input_md5"]) == (size, size, hashlib.md5(body).hexdigest())


def test_php_large_response_then_another_request(worker):
    with HttpConnection(worker) as c:
        large = c.request(get_request("/large.php", host="php.test"))
        assert (large.status, large.body) == (200, b"0123456789abcdef" * 65536)
        assert c.request(get_request("/hello.php", host="php.test")).body == b"hello world"


def test_php_head_has_no_body_and_keeps_the_connection(worker):
    with HttpConnection(worker) as c:
        head = c.request(get_request("/hello.php", host="php.test", method="HEAD"), head=True)
        assert head.status == 200
        # The plug-in counts what it relays: nothing.
        assert head.headers["content-length"] == "0"
        # Nothing of a body follows: the next reply starts right away.
        after = c.request(get_request("/hello.php", host="php.test"))
        assert (after.status, after.body) == (200, b"hello world")


def test_php_redirect_keeps_keep_alive_framing(worker):
    replies = strict_exchange(worker, [("GET", "/redirect.php", [("Host", "php.test")]),
                                       ("GET", "/hello.php", [("Host", "php.test")])])
    (status, headers, _), (second_status, _, second_body) = replies
    assert status == 302
    assert headers["location"] == "/hello.php"
    assert (second_status, second_body) == (200, b"hello world")


def test_php_transfer_encoding_never_reaches_the_client(worker):
    # The script's body is plain: the reply carries its length alone, and the
    # reply pipelined behind it is read whole.
    replies = pipelined_exchange(worker, [("GET", "/chunked.php", [("Host", "php.test")]),
                                          ("GET", "/hello.php", [("Host", "php.test")])])
    (status, headers, body), (second_status, _, second_body) = replies
    assert (status, body) == (200, b"fourteen bytes")
    assert "transfer-encoding" not in headers
    assert headers["content-length"] == "14"
    assert (second_status, second_body) == (200, b"hello world")


def test_two_php_requests_on_one_connection(worker):
    with HttpConnection(worker) as c:
        first = checked_json(c.request(get_request("/echo.php?n=1", host="php.test")))
        second = checked_json(c.request(get_request("/echo.php?n=2", host="php.test")))
        assert (first["get"], second["get"]) == ({"n": "1"}, {"n": "2"})
        assert not c.is_closed(wait=0.5)


def test_no_application_listening_gives_502(worker):
    with HttpConnection(worker) as c:
        page = c.request(get_request("/hello.php", host="dead.test"))
        assert page.status == 502
        assert int(page.headers["content-length"]) == len(page.body)
        assert "连接 FastCGI 网关失败。" in page.body.decode("utf-8")
        # The page ends the request cleanly; the connection still serves.
        assert c.request(get_request("/hello.php", host="php.test")).body == b"hello world"


# ---------------------------------------------------------------- CGI

def test_cgi_header_and_body_and_bat_script(worker):
    with HttpConnection(worker) as c:
        plain = c.request(get_request("/x.cgi", host="cgi.test"))
        assert (plain.status, plain.body) == (200, b"hello")
        assert plain.headers["content-type"] == "text/plain"
        assert plain.headers["content-length"] == "5"
        bat = c.request(get_request("/hello.bat?a=1", host="bat.test"))
        assert (bat.status, bat.body) == (200, b"bat a=1\r\n")
        assert bat.headers["x-method"] == "GET"
        assert bat.headers["content-length"] == str(len(bat.body))


def test_cgi_post_body_echoed_byte_exact(worker):
    body = pattern(4097)
    with HttpConnection(worker) as c:
        reply = c.request(post_request("/x.cgi?echo", body, "cgi.test"))
        assert reply.status == 200
        assert reply.body == body


def test_cgi_status_and_location(worker):
    replies = strict_exchange(worker, [("GET", "/x.cgi?status=302&location=/next", [("Host", "cgi.test")]),
                                       ("GET", "/x.cgi?location=/other/x", [("Host", "cgi.test")]),
                                       ("GET", "/x.cgi", [("Host", "cgi.test")])])
    (found, found_headers, _), (located, located_headers, _), (plain, _, plain_body) = replies
    assert (found, found_headers["location"]) == (302, "/next")
    assert (located, located_headers["location"]) == (302, "/other/x")
    assert (plain, plain_body) == (200, b"hello")


def test_cgi_environment_through_the_server(worker, cgi_site):
    body = b"abc"
    raw = post_request("/x.cgi?env&q=%26%2B%20", body, "cgi.test",
                       ["User-Agent: x y", "X-Custom: one", "Proxy: evil", "Content-Type: text/plain"])
    with HttpConnection(worker) as c:
        reply = c.request(raw)
    assert reply.status == 200
    entries = reply.body.decode("utf-8").split("\n")
    assert "QUERY_STRING=env&q=%26%2B%20" in entries
    assert "CONTENT_LENGTH=3" in entries
    assert "REQUEST_METHOD=POST" in entries
    assert "HTTP_USER_AGENT=x y" in entries
    assert "HTTP_X_CUSTOM=one" in entries
    assert "HTTP_HOST=cgi.test" in entries
    assert not any(entry.upper().startswith("HTTP_PROXY=") for entry in entries)
    assert "SCRIPT_FILENAME=" + win_path(cgi_site) + "\\\\x.cgi" in entries
    assert "PATH_TRANSLATED=" + win_path(cgi_site) + "\\\\x.cgi" in entries


def test_cgi_program_that_exits_silently_gets_the_500_page(worker):
    with HttpConnection(worker) as c:
        page = c.request(get_request("/x.cgi?silent", host="cgi.test"))
        assert page.status == 500
        assert NO_ANSWER_EXITED in page.body.decode("utf-8")
        assert c.request(get_request("/x.cgi", host="cgi.test")).body == b"hello"


# ---------------------------------------------------------------- process manager

POOL_SIZE = 3


@pytest.fixture(scope="module")
def pool_worker(tmp_path_factory, php_site):
    """A worker that loads Varne_FPM.dll, keeping POOL_SIZE relay processes
    on one port towards php-cgi, and Varne_FCGI.dll pointing at that port."""
    site, php_port = php_site
    pool_port = free_port()
    relay_logs = tmp_path_factory.mktemp("relay")

    def prepare(program):
        shutil.copy(TOOLS / "fcgirelay.exe", program.dir)
        relay = f"{win_path(program.dir / 'fcgirelay.exe')} {php_port} {win_path(relay_logs)}"
        program.set_ini(["[Varne-FPM]", "applications=php", "[php]", f"process={relay}",
                         f"numberofprocess={POOL_SIZE}", f"port={pool_port}"], name="Plugins/Varne_FPM.ini")
        write_site(program, "pool.ini", "pool.test", win_path(site) + "\\", run_level="exec",
                   extra=["", "[FastCGI]", "IP=127.0.0.1", f"Port={pool_port}"])
    changes = {"Settings": {"LoadedPlugins": "Varne_FPM.dll,Varne_FCGI.dll"},
               "Handler": {"reg_ext": "php", "php": "FastCGI"}}
    w = start_worker(tmp_path_factory.mktemp("pool") / "Varne", prepare, changes)
    w.relay_logs = relay_logs
    yield w
    w.stop()


def worker_pid(worker):
    return int((worker.program.dir / "Varne.pid").read_text().strip())


def relays(parent):
    return {pid for pid, ppid, name in list_processes() if ppid == parent and name == "fcgirelay.exe"}


def test_php_answers_through_the_pool_and_the_workers_end_ends_it(pool_worker):
    parent = worker_pid(pool_worker)
    pids = wait_for(lambda: len(relays(parent)) == POOL_SIZE and relays(parent))
    assert pids and len(pids) == POOL_SIZE, relays(parent)
    with HttpConnection(pool_worker) as c:
        for n in range(POOL_SIZE + 1):
            reply = checked_json(c.request(get_request(f"/echo.php?n={n}", host="pool.test")))
            assert reply["get"] == {"n": str(n)}
    accepted = sum(path.read_text().count("accepted") for path in pool_worker.relay_logs.glob("*.log"))
    assert accepted >= POOL_SIZE + 1
    # The pool lives in the worker's job: killing the worker ends it.
    pool_worker.stop()
    assert wait_for(lambda: not pids & {pid for pid, _, _ in list_processes()}), pids
