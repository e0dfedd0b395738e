"""POST bodies and the plug-in host through varne.exe /worker with the test
plug-in: bodies byte-exact in memory and in spool files, every server
variable, the five ServerSupport commands, faults, broken plug-ins and run
levels."""
import hashlib
import re
import shutil
import time

import pytest

from conftest import BUILD, HttpConnection, get_request, start_worker, win_path, write_site

PLUGINS = BUILD / "tests" / "plugins"
FAULT_LINE = "[Plugin] Fatal Error : TestPlugin has encountered a memory error."
FAULT_MESSAGE = "运行插件发生了内存错误，请稍后再试。"


def pattern(length):
    block = hashlib.sha256(b"post").digest() * 64
    return (block * (length // len(block) + 1))[:length]


@pytest.fixture(scope="module")
def sites(tmp_path_factory):
    return tmp_path_factory.mktemp("sites")


@pytest.fixture(scope="module")
def worker(tmp_path_factory, sites):
    def prepare(program):
        for name in ("test_plugin", "no_proc_plugin", "no_init_plugin"):
            shutil.copy(PLUGINS / f"{name}.dll", program.dir / "Plugins")
        for name in ("exec", "static"):
            (sites / name / "app").mkdir(parents=True)
            (sites / name / "x.tst").write_bytes(b"SCRIPT SOURCE")
            (sites / name / "index.html").write_bytes(b"index")
        write_site(program, "exec.ini", "exec.test", win_path(sites / "exec") + "\\", run_level="exec",
                   extra=["", "[TestSection]", "key=the value"])
        write_site(program, "static.ini", "static.test", win_path(sites / "static") + "\\")
        write_site(program, "drive.ini", "drive.test", "Z:\\", run_level="exec")
    changes = {"Performance": {"WorkerThreads": "2"},
               "Settings": {"LoadedPlugins": "test_plugin.dll,no_proc_plugin.dll,no_init_plugin.dll"},
               "Handler": {"reg_ext": "tst,np", "tst": "TestPlugin", "np": "NoProc"}}
    w = start_worker(tmp_path_factory.mktemp("plugins") / "Varne", prepare, changes)
    yield w
    w.stop()


def post_request(target, body, host="exec.test", headers=()):
    lines = [f"POST {target} HTTP/1.1", f"Host: {host}", "Connection: keep-alive",
             f"Content-Length: {len(body)}", *headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def ask(worker, query, host="exec.test", path="/x.tst"):
    with HttpConnection(worker) as c:
        return c.request(get_request(f"{path}?{query}", host=host))


def spool_files(worker):
    return sorted(p.name for p in (worker.program.dir / "WebTemp").iterdir())


def spool_files_after_cleanup(worker, seconds=5):
    """The spool files once the worker had time to remove them: it does so
    right after handing the reply over, which may reach the client first."""
    deadline = time.monotonic() + seconds
    while spool_files(worker) and time.monotonic() < deadline:
        time.sleep(0.05)
    return spool_files(worker)


def test_post_bodies_arrive_byte_exact(worker):
    with HttpConnection(worker) as c:
        for size in (0, 10, 4096, 4097, 10 * 1024 * 1024):
            body = pattern(size)
            response = c.request(post_request("/x.tst?post", body))
            assert response.status == 200, size
            assert hashlib.sha256(response.body).hexdigest() == hashlib.sha256(body).hexdigest(), size
            assert spool_files_after_cleanup(worker) == [], size


def test_body_hand_over(worker):
    with HttpConnection(worker) as c:
        assert c.request(get_request("/x.tst?postdata", host="exec.test")).body == b"0"
        assert c.request(post_request("/x.tst?postdata", b"abc")).body == b"memory"
        name = c.request(post_request("/x.tst?postdata", pattern(4097))).body.decode("gbk")
        directory = win_path(worker.program.dir).replace("\\", "/")
        assert re.fullmatch(re.escape(directory) + r"/WebTemp/Done_\d+\.Varne", name), name
        # After the end of the request the plug-in has nothing more.
        c.request(get_request("/x.tst?afterend", host="exec.test"))
    time.sleep(0.3)
    assert "[Plugin] post data after end: -1" in worker.error_log()


def test_upload_abandoned_midway_leaves_no_spool_file(worker):
    sock = worker.connect()
    sock.sendall(post_request("/x.tst?post", b"")[:-4].replace(b"Content-Length: 0", b"Content-Length: 5000000") +
                 b"\r\n\r\n" + pattern(1000000))
    time.sleep(1)
    assert len(spool_files(worker)) == 1 and spool_files(worker)[0].startswith("Recving_")
    sock.close()
    time.sleep(1)
    assert spool_files(worker) == []


def test_every_server_variable_of_one_request(worker, sites):
    raw_lines = ["Host: exec.test:8080", "User-Agent: x y", "X-Forwarded-For: 1.2.3.4", "Cookie: a=1",
                 "Cookie: b=2", "Proxy: evil", "Content-Type: text/plain", "Content-Length: 3"]
    root = win_path(sites / "exec") + "\\"
    # The root ends in a backslash and the request path starts with one: both stay.
    local = root + "\\app\\script.tst"

    def raw(name, path="/app/script.tst"):
        return (f"POST {path}?var={name} HTTP/1.1\r\n" + "\r\n".join(raw_lines) + "\r\n\r\n").encode()
    all_http = "\r\n".join(["HTTP_HOST=exec.test:8080", "HTTP_USER_AGENT=x y", "HTTP_X_FORWARDED_FOR=1.2.3.4",
                            "HTTP_COOKIE=a=1", "HTTP_COOKIE=b=2", "HTTP_CONTENT_TYPE=text/plain",
                            "HTTP_CONTENT_LENGTH=3"])
    with HttpConnection(worker) as c:
        client_port = c.sock.getsockname()[1]
        expected = {
            "SERVER_SOFTWARE": "Varne/0.3.1", "SERVER_NAME": "exec.test", "SERVER_PORT": str(worker.port),
            "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_ADMIN": "webmaster", "SERVER_ADDR": "0.0.0.0",
            "LOCAL_ADDR": "0.0.0.0", "GATEWAY_INTERFACE": "CGI/1.1", "REDIRECT_STATUS": "200",
            "REQUEST_METHOD": "POST", "REQUEST_URI": "/app/script.tst?var=REQUEST_URI",
            "QUERY_STRING": "var=QUERY_STRING", "CONTENT_LENGTH": "3", "CONTENT_TYPE": "text/plain",
            "SCRIPT_NAME": "/app/script.tst", "SCRIPT_FILENAME": local, "DOCUMENT_URI": local,
            "DOCUMENT_ROOT": root, "PATH_TRANSLATED": local,
            "REMOTE_ADDR": "127.0.0.1", "REMOTE_HOST": "127.0.0.1", "REMOTE_PORT": str(client_port),
            "HTTP_HOST": "exec.test:8080", "HTTP_USER_AGENT": "x y", "HTTP_X_FORWARDED_FOR": "1.2.3.4",
            "HTTP_COOKIE": "a=1", "HTTP_PROXY": "", "ALL_HTTP": all_http, "PATH_INFO": "", "server_name": "",
        }
        for name, value in expected.items():
            response = c.request(raw(name) + b"abc")
            assert (name, response.body.decode("gbk")) == (name, value)
        response = c.request(raw("RAW_HTTP") + b"abc")
        assert response.body == raw("RAW_HTTP")
        # A "." folder name stays in the paths; a whole drive as the root gives a colon and two
        # backslashes, which only PATH_TRANSLATED folds.
        dotted = {"SCRIPT_NAME": "/app/./script.tst", "REQUEST_URI": "/app/./script.tst?var=REQUEST_URI",
                  "SCRIPT_FILENAME": root + "\\app\\.\\script.tst", "PATH_TRANSLATED": root + "\\app\\.\\script.tst"}
        for name, value in dotted.items():
            response = c.request(raw(name, "/app/./script.tst") + b"abc")
            assert (name, response.body.decode("gbk")) == (name, value)
        drive = {"DOCUMENT_ROOT": "Z:\\", "SCRIPT_FILENAME": "Z:\\\\a\\b.tst", "DOCUMENT_URI": "Z:\\\\a\\b.tst",
                 "PATH_TRANSLATED": "Z:\\a\\b.tst"}
        for name, value in drive.items():
            response = c.request(raw(name, "/a/b.tst").replace(b"exec.test:8080", b"drive.test") + b"abc")
            assert (name, response.body.decode("gbk")) == (name, value)


def test_query_string_goes_to_the_plug_in_as_sent(worker):
    # The plug-in logs the argument of its query string as it reads it.
    assert ask(worker, "log=query%20as%2Fsent").body == b"logged"
    time.sleep(0.3)
    assert "[Plugin] query%20as%2Fsent" in worker.error_log()


def test_server_support_commands(worker):
    assert ask(worker, "log=hello-there").body == b"logged"
    assert ask(worker, "logz=with-zero").body == b"logged"
    assert ask(worker, "setting=TestSection/key").body == b"[the value]"
    assert ask(worker, "setting=TestSection/absent").body == b"[]"
    for command in (1, 3, 4, 6, 0):
        assert ask(worker, f"support={command}").body == b"0", command
    with HttpConnection(worker) as c:
        page = c.request(get_request("/x.tst?error=404", host="exec.test", headers=["User-Agent: asker"]))
        assert page.status == 404 and "test plug-in message" in page.body.decode("utf-8")
        page = c.request(get_request("/x.tst?errornone=504", host="exec.test"))
        assert page.status == 504
        redirect = c.request(get_request("/x.tst?redirect", host="exec.test"))
        assert (redirect.status, redirect.headers["location"], redirect.headers["content-length"],
                redirect.body) == (302, "/elsewhere", "5", b"moved")
        # A page the server does not have: nothing is sent, the result is 0,
        # and a request ended without any reply ends its connection.
        c.send(get_request("/x.tst?error=418", host="exec.test"))
        assert c.is_closed() and c.buffer == b""
    time.sleep(0.3)
    log = worker.error_log()
    for line in ("[Plugin] hello-there", "[Plugin] with-zero", "[Plugin] error page 404 result 1",
                 "[Plugin] error page 504 result 1", "[Plugin] error page 418 result 0"):
        assert line in log, line
    assert any(re.fullmatch(r'127\.0\.0\.1:\d+ "GET /x\.tst HTTP/1\.1" 404 \d+ "asker"', line)
               for line in worker.access_log())


def test_faults_give_the_page_and_log_line(worker):
    with HttpConnection(worker) as c:
        for mode in ("null", "divide", "overflow", "throw", "overflow", "overflow"):
            before = worker.error_log().count(FAULT_LINE)
            response = c.request(get_request(f"/x.tst?fault={mode}", host="exec.test"))
            assert response.status == 500 and FAULT_MESSAGE in response.body.decode("utf-8"), mode
            assert worker.error_log().count(FAULT_LINE) == before + 1, mode
            assert c.request(get_request("/x.tst?handled=seh", host="exec.test")).body == b"handled seh", mode
        assert c.request(get_request("/x.tst?handled=throw", host="exec.test")).body == \
            b"handled throw: caught by the plug-in"


def test_fault_after_the_reply_began_closes(worker):
    with HttpConnection(worker) as c:
        response = c.request(get_request("/x.tst?fault=late", host="exec.test"), head=True)
        assert response.status == 200
        assert c.is_closed() and c.buffer == b"partial"


def test_plug_in_that_does_not_end_its_request_is_closed(worker):
    with HttpConnection(worker) as c:
        assert c.request(get_request("/x.tst?noend", host="exec.test")).body == b"no end"
        assert c.is_closed()
    assert ask(worker, "show=init").body == b"init 3 0 calls 1"


def test_broken_plug_ins(worker):
    log = worker.error_log()
    assert "[Plugin] Error while loading Plugin: no_init_plugin.dll, Cannot locate InitPlugin()." in log
    before = log.count("[Plugin] Fatal Error : NoProc has encountered a memory error.")
    with HttpConnection(worker) as c:
        response = c.request(get_request("/a.np", host="exec.test"))
        assert response.status == 500 and FAULT_MESSAGE in response.body.decode("utf-8")
        assert c.request(get_request("/x.tst", host="exec.test")).body == b"ok"
    assert worker.error_log().count("[Plugin] Fatal Error : NoProc has encountered a memory error.") == before + 1


def test_run_levels_and_unmapped_posts(worker):
    with HttpConnection(worker) as c:
        forbidden = c.request(get_request("/x.tst", host="static.test"))
        assert forbidden.status == 403
        assert "该网站已经配置为禁止插件和可执行程序运行。" in forbidden.body.decode("utf-8")
        # A HEAD request goes to the plug-in like a GET; the body it writes is not sent.
        head = c.request(get_request("/x.tst", host="exec.test", method="HEAD"), head=True)
        assert (head.status, head.headers["content-length"]) == (200, "2")
        assert c.request(post_request("/index.html", b"abc")).status == 405
        assert c.request(post_request("/app/", b"abc")).status == 405
        assert c.request(post_request("/x.tst.", b"abc")).status == 404


def test_mapped_names_never_serve_the_script_source(worker):
    for target in ("/x.tst%20", "/x.tst::$DATA", "/x.tst.", "/x.tst%2e", "/x.TST", "/x.tst%00", "/X.Tst"):
        for host in ("exec.test", "static.test"):
            with HttpConnection(worker) as c:
                try:
                    response = c.request(get_request(target, host=host))
                except ConnectionError:
                    continue
                assert b"SCRIPT SOURCE" not in response.body, (target, host)


def test_stale_done_files_are_never_handed_over(worker):
    temp = worker.program.dir / "WebTemp"
    for number in range(1, 300):
        (temp / f"Done_{number}.Varne").write_bytes(b"STALE BODY OF ANOTHER REQUEST")
    try:
        body = pattern(6000)
        with HttpConnection(worker) as c:
            for _ in range(3):
                assert c.request(post_request("/x.tst?post", body)).body == body
    finally:
        for path in temp.glob("Done_*.Varne"):
            path.unlink()


def test_spool_file_that_cannot_be_made_answers_500(worker):
    temp = worker.program.dir / "WebTemp"
    temp.rename(temp.with_name("WebTemp.away"))
    try:
        with HttpConnection(worker) as c:
            response = c.request(post_request("/x.tst?post", pattern(5000)))
            assert response.status == 500 and "500 - Internal Server Error" in response.body.decode("utf-8")
            assert c.request(post_request("/x.tst?post", b"small")).body == b"small"
    finally:
        temp.with_name("WebTemp.away").rename(temp)
    with HttpConnection(worker) as c:
        assert c.request(post_request("/x.tst?post", pattern(5000))).body == pattern(5000)
