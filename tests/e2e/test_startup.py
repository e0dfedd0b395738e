"""Start-up of every role: the switch search, the version and usage texts,
exit codes, and the log files that are opened before the switch is acted on."""
import datetime
import re
import subprocess

from conftest import TOOLS, win_path

VERSION = b"Varne/0.3.1"


def test_version_and_usage(program):
    cases = [
        ((("/v",)), VERSION),
        ((("/worker", "/v")), VERSION),
        ((("/V",)), VERSION),
        ((), None),
        ((("hello",)), None),
        ((("/?",)), None),
        # Only the first 256 characters of the command line are searched.
        ((("x" * 300, "/v")), None),
    ]
    for args, expected in cases:
        code, out = program.run(*args)
        assert code == 10000, args
        if expected is not None:
            assert out == expected, args
        else:
            assert re.fullmatch(
                rb"Varne/0\.3\.1, [^\r\n]*\r\nBuild Date: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n[^\r\n]+\r\n[^\r\n]+\r\n\r\n"
                rb"Usage:  varne\.exe \[options\]\r\n\t/\?\t\t\tPrint this screen\.\r\n"
                rb"\t/install\t\tInstall Varne as a service\.\r\n\t/remove\t\t\tRemove Varne service\.\r\n"
                rb"\t/v\t\t\tPrint Varne version\.", out), (args, out)


def access_log_name():
    today = datetime.date.today()
    return f"Access_{today.year}{today.month}{today.day}.log"


def test_logs_opened_at_start(program):
    code, _ = program.run("/v")
    assert code == 10000
    assert (program.dir / "error.log").exists()
    assert (program.dir / "WebLogs" / access_log_name()).exists()


def test_write_access_log_yes_counts_as_false(program):
    program.set_ini(["[Settings]", "WriteAccessLog=yes"])
    code, _ = program.run("/v")
    assert code == 10000
    assert not (program.dir / "WebLogs" / access_log_name()).exists()
    assert (program.dir / "error.log").exists()


def test_runs_without_settings_or_log_folders(program):
    for name in ("Config/Varne.ini", "Config/MimeTypes.ini"):
        (program.dir / name).unlink()
    (program.dir / "WebLogs").rmdir()
    code, out = program.run("/v")
    assert (code, out) == (10000, VERSION)


def test_error_log_lines_stay_whole_across_processes(tmp_path):
    log = tmp_path / "error.log"
    writers = [subprocess.Popen(["timeout", "120", "wine", TOOLS / "logwriter.exe", win_path(log), "4", "250"])
               for _ in range(4)]
    assert [w.wait() for w in writers] == [0, 0, 0, 0]
    lines = log.read_bytes().split(b"\r\n")
    assert lines[-1] == b""
    whole = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - - pid \d+ thread \d line \d+ x{200}")
    assert all(whole.fullmatch(line) for line in lines[:-1])
    assert len(lines) - 1 == 4 * 4 * 250
