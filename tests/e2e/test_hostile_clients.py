"""varne.exe /worker against hostile and odd clients: requests without header
lines, and the settings as shipped."""
from conftest import HttpConnection, lay_out_program, start_worker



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
