"""The FastCGI plug-in driven directly through its exports: tests/tools'
fcgi_driver loads Varne_FCGI.dll, answers its callbacks from a fixed request
and a site file, and writes down every call. The application behind it is
Debian's php-cgi or the scriptable peer of fastcgi_peer.py."""
import hashlib
import json
import os

import pytest

from conftest import PHP_SCRIPTS as BASE_PHP_SCRIPTS
from conftest import BUILD, TOOLS, free_port, php_cgi_running, win_path, wine
from fastcgi_peer import (PARAMS, STDERR, STDIN, FastCgiPeer, end_request, for_request, record, stdout,
                          wait_for_client_close)

DLL = BUILD / "plugins" / "fastcgi" / "Varne_FCGI.dll"
DRIVER = TOOLS / "fcgi_driver.exe"

FIXED_NAMES = [
    "SCRIPT_FILENAME", "SCRIPT_NAME", "REQUEST_METHOD", "REQUEST_URI", "QUERY_STRING", "CONTENT_TYPE",
    "CONTENT_LENGTH", "DOCUMENT_URI", "DOCUMENT_ROOT", "GATEWAY_INTERFACE", "SERVER_SOFTWARE", "SERVER_PROTOCOL",
    "SERVER_ADDR", "REMOTE_ADDR", "SERVER_PORT", "SERVER_NAME", "REDIRECT_STATUS", "SERVER_ADMIN", "PATH_INFO",
    "PATH_TRANSLATED",
]


class Transcript:
    """The callback calls that fcgi_driver wrote down, in order."""

    def __init__(self, data):
        self.entries = []
        at = 0
        while at < len(data):
            line_end = data.index(b"\n", at)
            kind, argument, length = data[at:line_end].decode().split(" ")
            length = int(length)
            self.entries.append((kind, argument, data[line_end + 1:line_end + 1 + length]))
            at = line_end + 1 + length + 1

    def of(self, kind):
        return [e for e in self.entries if e[0] == kind]

    @property
    def kinds(self):
        return [e[0] for e in self.entries if e[0] not in ("desc", "init", "free")]

    @property
    def result(self):
        return int(self.of("result")[0][1])

    @property
    def headers(self):
        (entry,) = self.of("headers")
        return entry[2]

    @property
    def header_lines(self):
        return self.headers.split(b"\r\n")

    def header(self, name):
        values = [line.split(b": ", 1)[1] for line in self.header_lines
                  if line.split(b":", 1)[0].strip().lower() == name.lower().encode()]
        assert len(values) <= 1, self.headers
        return values[0] if values else None

    @property
    def writes(self):
        return [len(e[2]) for e in self.of("write")]

    @property
    def body(self):
        return b"".join(e[2] for e in self.of("write"))

    @property
    def pages(self):
        return [(int(e[1]), e[2]) for e in self.of("page")]

    @property
    def logs(self):
        return [e[2] for e in self.of("log")]

    def check_relayed(self):
        """A relayed reply: settings, one header block, the body, the end."""
        kinds = [k for k in self.kinds if k != "log"]
        assert kinds == ["setting", "setting", "headers"] + ["write"] * len(self.writes) + ["end", "result"], kinds
        assert self.result == 0
        assert all(0 < n <= 40960 for n in self.writes)
        assert all(n == 40960 for n in self.writes[:-1])
        assert self.header("Content-Length") == str(len(self.body)).encode()

    def check_error_page(self, status):
        kinds = [k for k in self.kinds if k not in ("setting", "log")]
        assert kinds == ["page", "end", "result"], self.entries
        assert self.pages[0][0] == status
        assert self.result == -1
        return self.pages[0][1]


def entry(kind, name, value):
    value = value if isinstance(value, bytes) else value.encode("gbk")
    return f"{kind} {name} {len(value)}\n".encode() + value + b"\n"


def request_variables(site, script, method="GET", query="", headers=(("Host", "localhost"),),
                      content_length="", content_type=""):
    """The variables that the server gives for a request routed to the plug-in."""
    local_path = win_path(site / script)
    uri = "/" + script + ("?" + query if query else "")
    variables = {
        "SERVER_SOFTWARE": "Varne/0.3.1", "SERVER_NAME": dict(headers).get("Host", "").split(":")[0],
        "SERVER_PORT": "80", "GATEWAY_INTERFACE": "CGI/1.1", "CONTENT_LENGTH": content_length,
        "SCRIPT_NAME": "/" + script, "CONTENT_TYPE": content_type, "SCRIPT_FILENAME": local_path,
        "DOCUMENT_URI": local_path, "REQUEST_METHOD": method, "SERVER_PROTOCOL": "HTTP/1.1",
        "QUERY_STRING": query, "REDIRECT_STATUS": "200", "REMOTE_ADDR": "127.0.0.1", "REMOTE_HOST": "127.0.0.1",
        "REQUEST_URI": uri, "PATH_TRANSLATED": local_path, "LOCAL_ADDR": "0.0.0.0", "SERVER_ADDR": "0.0.0.0",
        "SERVER_ADMIN": "webmaster", "REMOTE_PORT": "50000", "DOCUMENT_ROOT": win_path(site) + "\\",
    }
    lines = []
    for name, value in headers:
        key = "HTTP_" + name.upper().replace("-", "_")
        variables.setdefault(key, value)
        lines.append(key + "=" + value)
    variables["ALL_HTTP"] = "\r\n".join(lines)
    variables["RAW_HTTP"] = f"{method} {uri} HTTP/1.1\r\n" + "".join(f"{n}: {v}\r\n" for n, v in headers) + "\r\n"
    return variables


def run_plugin(folder, variables, port=None, ip="127.0.0.1", body=None, spool=None, postdata=None, init=None,
               parallel=None):
    """Runs one request (or `parallel` at once) through the plug-in; returns the
    transcript(s) and the driver's standard output."""
    folder.mkdir(parents=True, exist_ok=True)
    site_file = folder / "site.ini"
    site_file.write_bytes(f"[VirtualHost]\r\nhost=localhost\r\n[FastCGI]\r\nIP={ip}\r\nPort={port or ''}\r\n"
                          .encode())
    request = b"".join(entry("var", name, value) for name, value in variables.items())
    request += entry("site", "-", win_path(site_file))
    if body is not None:
        request += entry("body", "-", body)
    if spool is not None:
        request += entry("spool", "-", spool)
    if postdata is not None:
        request += entry("postdata", "-", postdata)
    (folder / "request.bin").write_bytes(request)
    transcript = folder / "transcript.bin"
    args = [DRIVER, DLL, win_path(folder / "request.bin"), win_path(transcript)]
    if init is not None:
        args += ["--init", init]
    if parallel:
        args += ["--parallel", parallel]
    done = wine(args, timeout=180)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    if parallel:
        return [Transcript((folder / f"transcript.bin.{i}").read_bytes()) for i in range(1, parallel + 1)], done.stdout
    return Transcript(transcript.read_bytes()), done.stdout


def spool_name(path):
    """The name the server hands over for a body in its spool file."""
    return win_path(path).replace("\\", "/")



# ---------------------------------------------------------------- php-cgi

PHP_SCRIPTS = {
    **BASE_PHP_SCRIPTS,
    "status.php": """<?php
header("HTTP/1.1 404 Not Found");
echo "missing";
""",
    "redirect.php": """<?php
header("Location: /elsewhere.php");
""",
    "stderr.php": """<?php
error_log("first line\\nsecond line");
echo "ok";
""",
}


class PhpSite:
    def __init__(self, site, port):
        self.site = site
        self.port = port


@pytest.fixture(scope="module")
def php(tmp_path_factory):
    with php_cgi_running(tmp_path_factory.mktemp("php"), PHP_SCRIPTS) as (site, port):
        yield PhpSite(site, port)


def php_json(transcript):
    transcript.check_relayed()
    return json.loads(transcript.body)


def test_php_get_with_query_and_headers(php, tmp_path):
    headers = (("Host", "localhost:8080"), ("User-Agent", "x y"), ("X-Forwarded-For", "10.1.2.3"))
    variables = request_variables(php.site, "echo.php", query="a=%26&b=%2B&c=x+y", headers=headers)
    transcript, _ = run_plugin(tmp_path, variables, php.port)
    reply = php_json(transcript)
    assert transcript.header("Content-Type") == b"application/json"
    assert reply["get"] == {"a": "&", "b": "+", "c": "x y"}
    server = reply["server"]
    assert server["SCRIPT_FILENAME"] == win_path(php.site / "echo.php")
    assert server["QUERY_STRING"] == "a=%26&b=%2B&c=x+y"
    assert server["REQUEST_URI"] == "/echo.php?a=%26&b=%2B&c=x+y"
    assert server["REQUEST_METHOD"] == "GET"
    assert server["SERVER_SOFTWARE"] == "Varne/0.3.1"
    assert server["HTTP_HOST"] == "localhost:8080"
    assert server["HTTP_USER_AGENT"] == "x y"
    assert server["HTTP_X_FORWARDED_FOR"] == "10.1.2.3"
    assert server["CONTENT_LENGTH"] == ""
    assert reply["input_length"] == 0


@pytest.mark.parametrize("size", [4096, 4097, 10 * 1024 * 1024])
def test_php_post_bodies(php, tmp_path, size):
    data = os.urandom(size)
    variables = request_variables(php.site, "echo.php", method="POST", content_length=str(size),
                                  content_type="application/octet-stream")
    if size <= 4096:
        transcript, _ = run_plugin(tmp_path, variables, php.port, body=data)
    else:
        spool = tmp_path / "WebTemp" / "Done_7.Varne"
        spool.parent.mkdir(parents=True)
        spool.write_bytes(data)
        transcript, _ = run_plugin(tmp_path, variables, php.port, spool=spool_name(spool))
    reply = php_json(transcript)
    assert reply["input_length"] == size
    assert reply["input_md5"] == hashlib.md5(data).hexdigest()
    assert reply["server"]["CONTENT_LENGTH"] == str(size)


def test_php_form_post(php, tmp_path):
    data = b"a=1&b=%26&c=%2B"
    variables = request_variables(php.site, "echo.php", method="POST", content_length=str(len(data)),
                                  content_type="application/x-www-form-urlencoded")
    transcript, _ = run_plugin(tmp_path, variables, php.port, body=data)
    assert php_json(transcript)["post"] == {"a": "1", "b": "&", "c": "+"}


def test_php_status_and_redirect(php, tmp_path):
    transcript, _ = run_plugin(tmp_path / "404", request_variables(php.site, "status.php"), php.port)
    transcript.check_relayed()
    assert transcript.header("Status") == b"404 Not Found"
    assert transcript.body == b"missing"
    transcript, _ = run_plugin(tmp_path / "302", request_variables(php.site, "redirect.php"), php.port)
    assert transcript.header("Status") == b"302 Found"
    assert transcript.header("Location") == b"/elsewhere.php"
    assert transcript.header("Content-Length") == b"0"
    assert transcript.writes == []


def test_php_large_response(php, tmp_path):
    transcript, _ = run_plugin(tmp_path, request_variables(php.site, "large.php"), php.port)
    transcript.check_relayed()
    assert transcript.body == b"0123456789abcdef" * 65536
    assert len(transcript.writes) == 26


def test_php_head_relays_no_body(php, tmp_path):
    transcript, _ = run_plugin(tmp_path, request_variables(php.site, "hello.php", method="HEAD"), php.port)
    assert transcript.kinds == ["setting", "setting", "headers", "end", "result"]
    assert transcript.header("Content-Length") == b"0"


def test_php_error_stream_goes_to_the_log(php, tmp_path):
    transcript, _ = run_plugin(tmp_path, request_variables(php.site, "stderr.php"), php.port)
    transcript.check_relayed()
    assert transcript.body == b"ok"
    (line,) = transcript.logs
    assert line.endswith(b"\0") and line.count(b"\0") == 1
    assert b"first line second line" in line
    assert b"\r" not in line and b"\n" not in line


def test_php_requests_at_once(php, tmp_path):
    variables = request_variables(php.site, "echo.php", query="n=1")
    transcripts, _ = run_plugin(tmp_path, variables, php.port, parallel=8)
    for transcript in transcripts:
        assert php_json(transcript)["get"] == {"n": "1"}


# ------------------------------------------------ entry points and settings

def test_init_and_description(tmp_path):
    variables = request_variables(tmp_path, "x.php")
    for version, result, banner in [("2", "0", b"\tServer version not supported.\r\n"),
                                    ("3", "1", b"\tVarne FastCGI Plugin v1.1.6\r\n"),
                                    ("4", "1", b"\tVarne FastCGI Plugin v1.1.6\r\n")]:
        transcript, out = run_plugin(tmp_path / version, variables, free_port(), init=version)
        assert out == banner
        assert transcript.of("init")[0][1] == result
        assert transcript.of("free")[0][1] == "1"
    assert transcript.of("desc")[0][2] == b"\0".join(
        [b"FastCGI", b"1.1.6", b"Dunmere", "为 Varne HTTP Server 提供 FastCGI 支持的插件。".encode("gbk")])


def test_no_application_listening_gives_502(tmp_path):
    transcript, _ = run_plugin(tmp_path, request_variables(tmp_path, "x.php"), free_port())
    assert transcript.check_error_page(502) == "FastCGI: 连接 FastCGI 网关失败。".encode("gbk")
    assert transcript.of("setting")[0][0:2] == ("setting", "FastCGI/IP")
    assert transcript.of("setting")[1][0:2] == ("setting", "FastCGI/Port")


def test_empty_port_takes_both_defaults(tmp_path):
    def answer(exchange, conn):
        conn.sendall(for_request(stdout(b"Content-Type: text/plain\r\n\r\ndefault") + end_request(),
                                 exchange.request_id))
    try:
        peer = FastCgiPeer(answer, port=9000)
    except OSError:
        pytest.skip("port 9000 is in use")
    try:
        transcript, _ = run_plugin(tmp_path, request_variables(tmp_path, "x.php"), port=None, ip="127.0.0.2")
    finally:
        peer.close()
    transcript.check_relayed()
    assert transcript.body == b"default"


# --------------------------------------------------- records on the wire

@pytest.fixture
def peer():
    """A FastCGI peer whose answer a test sets; by default a short page."""
    app = FastCgiPeer()
    app.answer = lambda exchange, conn: conn.sendall(for_request(
        stdout(b"Content-Type: text/plain\r\n\r\nok") + end_request(), exchange.request_id))
    yield app
    app.close()


def check_padding(exchange):
    for kind, _, content, padding in exchange.records:
        assert padding == (8 - len(content) % 8) % 8, (kind, len(content), padding)


def test_records_of_a_get_request(peer, tmp_path):
    headers = (("Host", "localhost"), ("X-A", " b c "), ("Cookie", "k=v=w"))
    variables = request_variables(tmp_path, "x.php", query="q=1", headers=headers)
    transcript, _ = run_plugin(tmp_path, variables, peer.port)
    transcript.check_relayed()
    (exchange,) = peer.exchanges
    check_padding(exchange)
    kind, request_id, content, _ = exchange.records[0]
    assert kind == 1 and content == b"\0\x01" + b"\0" * 6
    assert request_id != 0
    assert all(r[1] == request_id for r in exchange.records)
    names = [name.decode() for name, _ in exchange.params]
    assert names == FIXED_NAMES + ["HTTP_HOST", "HTTP_X_A", "HTTP_COOKIE"]
    params = dict(exchange.params)
    assert params[b"SCRIPT_FILENAME"] == win_path(tmp_path / "x.php").encode()
    assert params[b"PATH_INFO"] == b""
    assert params[b"HTTP_X_A"] == b"b c"
    assert params[b"HTTP_COOKIE"] == b"k=v=w"
    assert exchange.of_type(PARAMS)[-1][2] == b""
    assert [len(r[2]) for r in exchange.of_type(STDIN)] == [0]


def test_large_params_split_at_pair_boundaries(peer, tmp_path):
    headers = [("Host", "localhost")] + [(f"X-Big-{i}", chr(ord("a") + i) * 30000) for i in range(3)]
    transcript, _ = run_plugin(tmp_path, request_variables(tmp_path, "x.php", headers=headers), peer.port)
    transcript.check_relayed()
    (exchange,) = peer.exchanges
    check_padding(exchange)
    sizes = [len(r[2]) for r in exchange.of_type(PARAMS)]
    assert len(sizes) >= 3 and sizes[-1] == 0 and max(sizes) <= 65535, sizes
    params = dict(exchange.params)
    for i in range(3):
        assert params[f"HTTP_X_BIG_{i}".encode()] == chr(ord("a") + i).encode() * 30000


def test_pair_too_large_for_a_record_gives_500(peer, tmp_path):
    headers = [("Host", "localhost"), ("X-Huge", "h" * 70000)]
    transcript, _ = run_plugin(tmp_path, request_variables(tmp_path, "x.php", headers=headers), peer.port)
    message = transcript.check_error_page(500)
    assert message.startswith(b"FastCGI: ")
    assert peer.exchanges[0].finished.wait(10)
    assert [r[0] for r in peer.exchanges[0].records] == [1]


@pytest.mark.parametrize("size, lengths", [(4096, [4096, 0]), (40961, [40960, 1, 0]), (100000, [40960, 40960, 18080, 0])])
def test_stdin_records(peer, tmp_path, size, lengths):
    data = os.urandom(size)
    variables = request_variables(tmp_path, "x.php", method="POST", content_length=str(size))
    if size <= 4096:
        run_plugin(tmp_path, variables, peer.port, body=data)
    else:
        spool = tmp_path / "Done_3.Varne"
        spool.write_bytes(data)
        run_plugin(tmp_path, variables, peer.port, spool=spool_name(spool))
    (exchange,) = peer.exchanges
    check_padding(exchange)
    assert [len(r[2]) for r in exchange.of_type(STDIN)] == lengths
    assert exchange.stdin == data


@pytest.mark.parametrize("postdata, content_length", [("none", "10"), ("norequest", "10"), ("none", "-5"),
                                                      ("none", "abc")])
def test_no_body_sends_only_the_empty_stdin_record(peer, tmp_path, postdata, content_length):
    variables = request_variables(tmp_path, "x.php", method="POST", content_length=content_length)
    transcript, _ = run_plugin(tmp_path, variables, peer.port, postdata=postdata)
    transcript.check_relayed()
    assert [len(r[2]) for r in peer.exchanges[0].of_type(STDIN)] == [0]


def test_missing_spool_file_gives_500(peer, tmp_path):
    variables = request_variables(tmp_path, "x.php", method="POST", content_length="5000")
    transcript, _ = run_plugin(tmp_path, variables, peer.port, spool=spool_name(tmp_path / "Done_9.Varne"))
    assert transcript.check_error_page(500) == "FastCGI 插件错误：无法打开上传文件。".encode("gbk")


# ------------------------------------------------- replies, good and bad

HEADER = b"Content-Type: text/plain\r\n\r\n"


def reply_of(test_folder, peer, output, method="GET"):
    """The plug-in's reply to an application that sends these records (with
    the request's id set on each)."""
    peer.answer = lambda exchange, conn: conn.sendall(for_request(output, exchange.request_id))
    transcript, _ = run_plugin(test_folder, request_variables(test_folder, "x.php", method=method), peer.port)
    return transcript


def case_ids(cases):
    """Cases named by their first item (the bytes would make huge test names)."""
    return [pytest.param(*case, id=case[0]) for case in cases]


@pytest.mark.parametrize("name, output", case_ids([
    ("closes without output", b""),
    ("ends without output", end_request()),
    ("error stream only", record(STDERR, b"fatal") + end_request()),
    ("no header end", stdout(b"Content-Type: text/plain\r\nX-A: 1\r\n") + end_request()),
    ("no header end in a large output", stdout(b"X: " + b"x" * 200000) + end_request()),
    ("lone CRs", stdout(b"Content-Type: text/plain\r\r\rbody") + end_request()),
    # A reply cut short, or whose length cannot be told, is no reply.
    ("whole output, then closed without the end record", stdout(HEADER + b"body")),
    ("cut in the middle of an output record", stdout(HEADER + b"first part") + record(6, b"second part")[:8 + 6]),
    ("Content-Length longer than the body", stdout(b"Content-Length: 10\r\n\r\nshort") + end_request()),
    ("Content-Length lines that disagree", stdout(b"Content-Length: 5\r\ncontent-length: 1\r\n\r\nfive!")
     + end_request()),
    ("Content-Length that is no number", stdout(b"Content-Length: 5 bytes\r\n\r\nfive!") + end_request()),
    ("record of another version", bytes([2]) + stdout(HEADER + b"body")[1:] + end_request()),
]))
def test_broken_replies_give_502(peer, tmp_path, name, output):
    transcript = reply_of(tmp_path, peer, output)
    assert transcript.check_error_page(502).startswith(b"FastCGI: ")


@pytest.mark.parametrize("name, output, header_lines, body", case_ids([
    ("header block ended by LF LF", stdout(b"Status: 201 Created\nContent-Type: text/plain\n\nbody\n\nrest")
     + end_request(), [b"Status: 201 Created", b"Content-Type: text/plain"], b"body\n\nrest"),
    ("header split over records, foreign records between",
     record(6, b"Content-Ty") + record(8, b"x" * 13) + record(6, b"") + record(9, b"y" * 100) +
     record(6, b"pe: text/plain\r\n\r") + record(6, b"\nHel") + record(6, b"lo") + end_request(),
     [b"Content-Type: text/plain"], b"Hello"),
    ("the application's Content-Length as one line",
     stdout(b"content-length : 5\r\nX-A: 1\r\nContent-Length: 5\r\n\r\nfive!") + end_request(),
     [b"X-A: 1"], b"five!"),
    ("a shorter Content-Length ends the body", stdout(b"Content-Length: 4\r\nX-A: 1\r\n\r\nfive!") + end_request(),
     [b"X-A: 1"], b"five"),
    ("empty body", stdout(HEADER) + end_request(), [b"Content-Type: text/plain"], b""),
    ("output after the end-request record is not read",
     stdout(HEADER + b"kept") + end_request() + stdout(b"dropped"), [b"Content-Type: text/plain"], b"kept"),
    ("big output", stdout(HEADER + bytes(range(256)) * 12288) + end_request(), [b"Content-Type: text/plain"],
     bytes(range(256)) * 12288),
    ("padding of a record not a multiple of 8", record(6, HEADER + b"ab", padding=3) + end_request(),
     [b"Content-Type: text/plain"], b"ab"),
]))
def test_replies_relayed(peer, tmp_path, name, output, header_lines, body):
    transcript = reply_of(tmp_path, peer, output)
    transcript.check_relayed()
    assert transcript.header_lines == header_lines + [b"Content-Length: " + str(len(body)).encode()]
    assert transcript.body == body


def test_body_pieces_of_40960_bytes(peer, tmp_path):
    transcript = reply_of(tmp_path, peer, stdout(HEADER + b"b" * 100000) + end_request())
    transcript.check_relayed()
    assert transcript.writes == [40960, 40960, 18080]


def test_head_relays_no_body(peer, tmp_path):
    transcript = reply_of(tmp_path, peer, stdout(HEADER + b"hello") + end_request(), method="HEAD")
    assert transcript.kinds == ["setting", "setting", "headers", "end", "result"]
    assert transcript.header("Content-Length") == b"5"


def test_error_stream_logged_as_one_capped_line(peer, tmp_path):
    output = record(STDERR, b"PHP Warning: a\r\nb\n") + stdout(HEADER + b"ok") + record(STDERR, b"z" * 10000)
    transcript = reply_of(tmp_path, peer, output + end_request())
    transcript.check_relayed()
    assert transcript.body == b"ok"
    (line,) = transcript.logs
    assert line.startswith(b"PHP Warning: a  b zzz")
    assert line.endswith(b" ...\0")
    assert len(line) <= 4096 + 5


def test_reading_stops_at_the_end_request_record(peer, tmp_path):
    def answer(exchange, conn):
        conn.sendall(for_request(stdout(HEADER + b"done") + end_request(), exchange.request_id))
        wait_for_client_close(exchange, conn)
    peer.answer = answer
    transcript, _ = run_plugin(tmp_path, request_variables(tmp_path, "x.php"), peer.port)
    transcript.check_relayed()
    assert transcript.body == b"done"
    assert peer.exchanges[0].finished.wait(30)
    assert peer.exchanges[0].client_closed_first is True
