"""varne.exe /worker against hostile and odd clients: settings as shipped."""
from conftest import lay_out_program


def test_shipped_settings_keep_idle_connections_one_minute(tmp_path):
    program = lay_out_program(tmp_path / "Varne")
    lines = program.ini().read_bytes().decode("gbk").split("\r\n")
    assert "KeepAlive=60000" in lines
    assert "Connections=1000" in lines
