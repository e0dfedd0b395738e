"""The CGI plug-in vCGI.dll, driven without the server: tests/tools/cgidriver
loads it, answers its callbacks from a fixed request and records every call,
while real Windows CGI programs answer: tests/tools/cgiprog (its query string
picks what it does), Wine's cmd.exe running .bat scripts and cscript running
a .js script."""
import re
import shutil
import time

import pytest

from conftest import BUILD, TOOLS, wine, win_path

DLL = BUILD / "plugins" / "cgi" / "vCGI.dll"
DRIVER = TOOLS / "cgidriver.exe"
CGIPROG = TOOLS / "cgiprog.exe"
CMD = r"C:\windows\system32\cmd.exe"
CSCRIPT = r"C:\windows\system32\cscript.exe"

NO_ANSWER_EXITED = "未收到CGI接口的传回收据，进程意外退出。".encode("gbk")
CANNOT_START = "无法启动 CGI 进程。".encode("gbk")


class Reply:
    """What the plug-in did through the callbacks for one request."""

    def __init__(self, record):
        self.calls = []  # (kind, detail, bytes) in call order
        self.result = None
        self.milliseconds = None
        pos = 0
        while pos < len(record):
            end = record.index(b"\n", pos)
            words = record[pos:end].decode().split()
            pos = end + 1
            after_end = words[0] == "AFTER-END"
            if after_end:
                words = words[1:]
            kind = words[0]
            if kind == "R":
                self.result, self.milliseconds = int(words[1]), int(words[2])
                continue
            data = b""
            detail = None
            if kind in ("H", "W", "L", "E"):
                detail = int(words[1]) if kind == "E" else None
                size = int(words[-1])
                data = record[pos:pos + size]
                pos += size + 1
            self.calls.append((("after-end:" if after_end else "") + kind, detail, data))

    def kinds(self):
        return [kind for kind, _, _ in self.calls]

    def header(self):
        blocks = [data for kind, _, data in self.calls if kind == "H"]
        assert len(blocks) == 1, self.kinds()
        return blocks[0]

    def body(self):
        return b"".join(data for kind, _, data in self.calls if kind == "W")

    def writes(self):
        return [len(data) for kind, _, data in self.calls if kind == "W"]

    def error(self):
        errors = [(status, data) for kind, status, data in self.calls if kind == "E"]
        assert len(errors) == 1, self.kinds()
        return errors[0]

    def assert_reply(self):
        """Header block, body, end: the order that every plug-in reply keeps."""
        kinds = [k for k in self.kinds() if k != "P"]
        assert kinds[0] == "H" and kinds[-1] == "X" and set(kinds[1:-1]) <= {"W"}, kinds

    def assert_error(self, status, message):
        assert [k for k in self.kinds() if k != "P"] == ["E", "X"]
        assert self.error() == (status, message)


class CgiRun:
    """Request files, a site file and the driver run over them."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.last_body = None

    def site(self, app):
        self.count += 1
        path = self.folder / f"site{self.count}.ini"
        path.write_bytes(b"[VirtualHost]\r\nhost=site1\r\n" +
                         (b"" if app is None else b"[CGI]\r\napp=" + app.encode("gbk") + b"\r\n"))
        return path

    def request(self, query="", method="GET", app=None, body=None, content_length=None, post=None,
                variables=(), with_app=True):
        """Writes one request file; returns its path. The app defaults to cgiprog."""
        self.count += 1
        lines = [b"REQUEST_METHOD=" + method.encode(), b"QUERY_STRING=" + query.encode(),
                 b"SERVER_NAME=site1", b"SERVER_SOFTWARE=Varne/0.3.1", b"SERVER_PORT=80"]
        if content_length is None and body is not None:
            content_length = str(len(body))
        if content_length is not None:
            lines.append(b"CONTENT_LENGTH=" + content_length.encode())
        lines += [name.encode() + b"=" + (value if isinstance(value, bytes) else value.encode())
                  for name, value in variables]
        site = self.site((app or win_path(CGIPROG)) if with_app else None)
        lines.append(b"@site=" + win_path(site).encode())
        if body is not None:
            body_path = self.folder / f"Done_{self.count}.Varne"
            body_path.write_bytes(body)
            self.last_body = body_path
            lines.append(b"@body=" + win_path(body_path).encode())
        if post is not None:
            lines.append(b"@post=" + post.encode())
        path = self.folder / f"request{self.count}.txt"
        path.write_bytes(b"\r\n".join(lines) + b"\r\n")
        return path

    def run(self, *requests, timeout=120, mode="run"):
        """Runs the requests at the same time; returns their Replies in order."""
        args = []
        outputs = []
        for i, request in enumerate(requests):
            out = request.with_suffix(".out")
            outputs.append(out)
            args += [win_path(request), win_path(out)]
        done = wine([DRIVER, win_path(DLL), mode, *args], timeout=timeout)
        self.stdout = done.stdout
        replies = []
        for out in outputs:
            assert out.exists(), done.stderr.decode(errors="replace")
            replies.append(Reply(out.read_bytes()))
        return replies

    def one(self, **request):
        return self.run(self.request(**request))[0]


@pytest.fixture
def cgi(tmp_path):
    return CgiRun(tmp_path)


def test_entry_points():
    refused = wine([DRIVER, win_path(DLL), "init", "2"])
    assert refused.stdout == (
        "desc1=CGI\ndesc2=1.1\ndesc3=Dunmere\n"
        "desc4=通用网关接口(CGI)的实现，用于支持老式CGI程序。\nsame=1\n"
        "\tVarne CGI Implementation Plugin v1.0\r\n\t\tNot supported version.\r\ninit=0\nfree=1\n").encode("gbk")
    for version in ("3", "4", "65536"):
        accepted = wine([DRIVER, win_path(DLL), "init", version])
        assert accepted.stdout.endswith(b"same=1\n\tVarne CGI Implementation Plugin v1.0\r\ninit=1\nfree=1\n")


def test_header_and_body_status_location_and_claimed_length(cgi):
    plain, redirect, location_only, claims, lf_lines, shorter = cgi.run(
        cgi.request(),
        cgi.request(query="status=302 Found&location=/next"),
        cgi.request(query="location=http://other/x"),
        cgi.request(query="clen=999"),
        cgi.request(query="lf&status=404 Not Found"),
        cgi.request(query="clen=3"))
    for reply in (plain, redirect, location_only, lf_lines, shorter):
        reply.assert_reply()
        assert reply.result == 0
    assert plain.header() == b"Content-Length: 5\r\nContent-Type: text/plain"
    assert plain.writes() == [5] and plain.body() == b"hello"
    assert redirect.header() == b"Content-Length: 5\r\nStatus: 302 Found\r\nLocation: /next\r\nContent-Type: text/plain"
    assert location_only.header().startswith(b"Content-Length: 5\r\nStatus: 302 Found\r\nLocation: http://other/x\r\n")
    # A Content-Length longer than the body: the reply was cut short.
    claims.assert_error(502, "CGI 程序的响应不完整或长度无效。".encode("gbk"))
    # A shorter one ends the body there.
    assert shorter.header() == b"Content-Length: 3\r\nContent-Type: text/plain"
    assert shorter.body() == b"hel"
    assert lf_lines.header() == b"Content-Length: 5\r\nStatus: 404 Not Found\r\nContent-Type: text/plain"


def test_header_in_several_writes_and_no_blank_line(cgi):
    split, nohead = cgi.run(cgi.request(query="split&status=200 OK"), cgi.request(query="nohead"))
    assert split.header() == b"Content-Length: 5\r\nStatus: 200 OK\r\nContent-Type: text/plain"
    assert split.body() == b"hello"
    # Without a blank line everything is body, sent with the server's defaults.
    nohead.assert_reply()
    assert nohead.body() == b"Content-Type: text/plain\r\nhello"
    assert nohead.header() == b"Content-Length: 31\r\n"


def test_head_counts_the_body_but_sends_none(cgi):
    reply = cgi.one(method="HEAD", query="env")
    assert reply.kinds() == ["H", "X"]
    length = int(re.match(rb"Content-Length: (\d+)\r\n", reply.header()).group(1))
    assert length > 100


@pytest.mark.parametrize("size", [10, 4096, 4097, 40960, 40961, 10 * 1024 * 1024])
def test_post_body_echoed_byte_exact(cgi, size):
    body = bytes((i * 7 + i // 256) % 256 for i in range(size))
    reply = cgi.one(method="POST", query="echo", body=body)
    reply.assert_reply()
    assert reply.body() == body
    assert reply.header().startswith(b"Content-Length: %d\r\n" % size)
    assert "P" in reply.kinds()
    if size <= 40960:
        assert reply.writes() == [size]
    elif size == 40961:
        assert reply.writes() == [40960, 1]
    else:
        assert set(reply.writes()[:-1]) == {40960}


def test_full_pipes_do_not_block(cgi):
    body = bytes(range(256)) * 8192  # 2 MB
    stderr, early = cgi.run(
        cgi.request(query="stderr=1000000"),
        cgi.request(method="POST", query="early=1000000&echo", body=body))
    stderr.assert_reply()
    assert stderr.body() == b"hello"
    early.assert_reply()
    assert early.body() == b"o" * 1000000 + body


def test_bad_content_length_is_no_body(cgi):
    body = b"x" * 5000
    replies = cgi.run(
        cgi.request(method="POST", query="echo", body=b"abcde", content_length="-5"),
        cgi.request(method="POST", query="echo", body=b"abcde", content_length="abc"),
        cgi.request(method="POST", query="echo", body=b"abcde", content_length="5", post="none"),
        cgi.request(method="POST", query="echo", body=b"abcde", content_length="5", post="ended"),
        cgi.request(method="POST", query="echo", body=body, content_length="6000"),
        cgi.request(method="GET", query="echo", body=b"abcde"))
    for i, reply in enumerate(replies):
        reply.assert_reply()
        assert reply.header().startswith(b"Content-Length: 0\r\n"), i
        assert reply.body() == b"", i


def test_spool_file_missing_or_empty(cgi):
    missing_request = cgi.request(method="POST", query="echo", body=b"y" * 5000)
    cgi.last_body.unlink()
    empty_request = cgi.request(method="POST", query="echo", body=b"", content_length="5000", post="file")
    missing, empty = cgi.run(missing_request, empty_request)
    missing.assert_error(500, "无法打开 POST 缓存文件。".encode("gbk"))
    assert missing.result == -1
    empty.assert_error(500, "无效的 POST 数据。".encode("gbk"))


def test_program_without_output_and_app_absent(cgi):
    silent, closed, absent, wrong = cgi.run(
        cgi.request(query="silent"),
        cgi.request(query="closeout"),
        cgi.request(with_app=False),
        cgi.request(app=r"Z:\no\such\program.exe"))
    silent.assert_error(500, NO_ANSWER_EXITED)
    assert silent.result == 0
    # Output closed while the program still runs: ended, and told apart.
    closed.assert_error(500, "未收到CGI接口的传回收据，接口出现未知错误。".encode("gbk"))
    assert closed.milliseconds < 6000
    for reply in (absent, wrong):
        reply.assert_error(502, CANNOT_START)
        assert reply.result != 0


def test_environment_in_order_with_gbk_values(cgi):
    reply = cgi.one(query="env", variables=[
        ("HTTP_HOST", "site1:8080"),
        ("HTTP_X_NAME", "中文 值".encode("gbk")),
        ("SCRIPT_FILENAME", r"C:\www\\a.cgi"),
        ("REQUEST_URI", "/a.cgi?env")])
    entries = reply.body().decode("utf-8").split("\n")
    names = [entry.split("=", 1)[0] for entry in entries if entry]
    expected = ["SERVER_NAME", "HTTP_HOST", "HTTP_X_NAME", "SERVER_SOFTWARE", "SERVER_PORT", "GATEWAY_INTERFACE",
                "CONTENT_TYPE", "CONTENT_LENGTH", "SCRIPT_NAME", "SCRIPT_FILENAME", "REQUEST_METHOD",
                "SERVER_PROTOCOL", "QUERY_STRING", "REDIRECT_STATUS", "REMOTE_ADDR", "REMOTE_HOST",
                "DOCUMENT_ROOT", "SERVER_ADMIN", "REMOTE_PORT", "LOCAL_ADDR", "SERVER_ADDR", "PATH_TRANSLATED",
                "REQUEST_URI"]
    assert names[:len(expected)] == expected
    assert entries[:6] == ["SERVER_NAME=site1", "HTTP_HOST=site1:8080", "HTTP_X_NAME=中文 值",
                           "SERVER_SOFTWARE=Varne/0.3.1", "SERVER_PORT=80", "GATEWAY_INTERFACE=CGI/1.1"]
    assert "QUERY_STRING=env" in entries and "CONTENT_LENGTH=" in entries
    assert r"SCRIPT_FILENAME=C:\www\\a.cgi" in entries
    # Wine adds variables of its own; SYSTEMROOT is the only system variable we give.
    assert any(entry.upper() == r"SYSTEMROOT=C:\WINDOWS" for entry in entries)
    assert not any(entry.upper().startswith("PATH=") for entry in entries)


def test_quoted_program_path_with_blanks_and_arguments(cgi, tmp_path):
    folder = tmp_path / "cgi bin"
    folder.mkdir()
    shutil.copy(CGIPROG, folder / "cgi prog.exe")
    quoted = f'"{win_path(folder / "cgi prog.exe")}" -x {win_path(tmp_path)}\\other\\file'
    unquoted = win_path(folder / "cgi prog.exe")
    bare_args = f"{win_path(CGIPROG)} -c {win_path(tmp_path)}\\x\\y.ini"
    replies = cgi.run(cgi.request(query="cwd", app=quoted),
                      cgi.request(query="cwd", app=unquoted),
                      cgi.request(query="cwd", app=bare_args))
    for reply in replies[:2]:
        reply.assert_reply()
        assert reply.body().decode().rstrip("\\").lower() == win_path(folder).lower()
    replies[2].assert_reply()
    assert replies[2].body().decode().rstrip("\\").lower() == win_path(TOOLS).lower()


def test_bat_script_through_cmd(cgi, tmp_path):
    script = tmp_path / "hello.bat"
    script.write_bytes(b"@echo off\r\necho Content-Type: text/plain\r\necho X-Method: %REQUEST_METHOD%\r\n"
                       b"echo.\r\necho bat %QUERY_STRING%\r\n")
    reply = cgi.one(query="a=1", app=f"{CMD} /c %SCRIPT_FILENAME%",
                    variables=[("SCRIPT_FILENAME", win_path(script))])
    reply.assert_reply()
    assert reply.header() == b"Content-Length: 9\r\nContent-Type: text/plain\r\nX-Method: GET"
    assert reply.body() == b"bat a=1\r\n"


def test_js_script_through_cscript(cgi, tmp_path):
    script = tmp_path / "hello.js"
    script.write_bytes(b'WScript.Echo("Content-Type: text/plain");\r\nWScript.Echo("");\r\n'
                       b'WScript.Echo("js " + (1 + 2));\r\n')
    reply = cgi.one(app=f"{CSCRIPT} //nologo {win_path(script)}")
    reply.assert_reply()
    assert reply.header() == b"Content-Length: 6\r\nContent-Type: text/plain"
    assert reply.body() == b"js 3\r\n"


def test_slow_and_fast_request_at_the_same_time(cgi):
    slow, fast = cgi.run(cgi.request(query="sleep=6000"), cgi.request(query="echo"))
    slow.assert_reply()
    fast.assert_reply()
    assert slow.milliseconds >= 6000
    # The fast program's pipes are its own: the slow program holds none of them.
    assert fast.milliseconds < 4000


def test_program_inherits_no_other_handle(cgi):
    reply = cgi.run(cgi.request(query="sleep=4000"), mode="probe")[0]
    reply.assert_reply()
    assert reply.milliseconds >= 4000
    # The driver's inheritable pipe saw its end at once: the program never held it.
    probe_ms = int(re.search(rb"probe-ms=(\d+)", cgi.stdout).group(1))
    assert probe_ms < 1500


def test_time_limit_ends_program_and_its_children(cgi, tmp_path):
    # A child that holds the output pipe keeps the output open while it lives.
    holder_done = tmp_path / "holder-done"
    reply = cgi.one(query=f"spawn=1500&mark={win_path(holder_done)}")
    reply.assert_reply()
    assert reply.milliseconds >= 1500 and holder_done.exists()

    mark = tmp_path / "holder-still-alive"
    started = time.monotonic()
    # At the same time, a program that never reads the body it is being given.
    replies = cgi.run(cgi.request(query=f"spawn=34000&mark={win_path(mark)}&hang"),
                      cgi.request(method="POST", query="hang", body=b"b" * 3000000), timeout=90)
    for reply in replies:
        reply.assert_error(504, b"")
        assert reply.result == 0
        assert 29000 <= reply.milliseconds < 40000
    # The child that held the output pipe went with the program.
    time.sleep(max(0.0, 38 - (time.monotonic() - started)))
    assert not mark.exists()
