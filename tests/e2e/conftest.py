"""Shared fixtures of the end-to-end tests: a program directory laid out by
scripts/layout in a temporary folder, and the programs run under Wine in the
prefix that scripts/test prepared."""
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VARNE_BUILD", ROOT / "build"))
TOOLS = BUILD / "tests" / "tools"


def win_path(path):
    """The Windows name under which Wine's drive Z: shows a Unix path."""
    return "Z:" + str(path).replace("/", "\\")


def wine(args, timeout=60, **kwargs):
    return subprocess.run(["timeout", "-k", "5", str(timeout), "wine", *map(str, args)],
                          capture_output=True, timeout=timeout + 10, **kwargs)


class Program:
    """A laid-out program directory and the varne.exe inside it."""

    def __init__(self, directory):
        self.dir = directory
        self.exe = directory / "varne.exe"

    def run(self, *args, timeout=60):
        """Runs varne.exe with the arguments; returns (full exit code, stdout bytes)."""
        code_file = self.dir / "exitcode.txt"
        code_file.unlink(missing_ok=True)
        command = [TOOLS / "exitcode.exe", win_path(code_file), win_path(self.exe), *args]
        done = wine(command, timeout=timeout)
        assert code_file.exists(), done.stderr.decode(errors="replace")
        return int(code_file.read_text().strip()), done.stdout

    def ini(self, name="Config/Varne.ini"):
        return self.dir / name

    def set_ini(self, lines, name="Config/Varne.ini"):
        """Writes an INI file from lines, with CR LF line ends, in GBK."""
        self.ini(name).write_bytes("".join(line + "\r\n" for line in lines).encode("gbk"))

    def error_log(self):
        path = self.dir / "error.log"
        return path.read_bytes() if path.exists() else b""


@pytest.fixture
def program(tmp_path):
    directory = tmp_path / "Varne"
    subprocess.run([ROOT / "scripts" / "layout", directory, BUILD], check=True)
    return Program(directory)
