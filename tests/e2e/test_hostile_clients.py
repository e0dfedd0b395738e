"""varne.exe /worker against hostile and odd clients: short-name aliases,
requests without header lines, and the settings as shipped."""
import re
import shutil

import pytest

from conftest import (BUILD, HttpConnection, get_request, lay_out_program, start_worker, win_path, wine,
                      write_site)

PLUGINS = BUILD / "tests" / "plugins"
SOURCE = b"<?php the script's source ?>"


@pytest.fixture(scope="module")
def base(tmp_path_factory):
    return tmp_path_factory.mktemp("hostile")


@pytest.fixture(scope="module")
def worker(base):
    """Two sites, one that runs plug-ins and one that does not, each with a
    script of a mapped extension under a long name and in a long folder name."""
    def prepare(program):
        shutil.copy(PLUGINS / "test_plugin.dll", program.dir / "Plugins")
        (base / "secret.txt").write_bytes(b"the secret outside every document root")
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


def test_shipped_settings_keep_idle_connections_one_minute(tmp_path):
    program = lay_out_program(tmp_path / "Varne")
    lines = program.ini().read_bytes().decode("gbk").split("\r\n")
    assert "KeepAlive=60000" in lines
    assert "Connections=1000" in lines
