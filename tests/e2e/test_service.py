"""The Windows service under Wine's service manager: installation and removal,
and the service process that starts the worker, restarts it when it ends and
kills it when the service stops.

Services belong to a whole Wine prefix, and an automatic service starts
whenever its prefix boots: this module runs in a Wine prefix of its own, kept
up by a persistent wineserver, and deletes the service after every test."""
import os
import re
import shutil
import socket
import subprocess
import time
import urllib.request

import pytest

from conftest import BUILD, ROOT, TOOLS, Program, free_port, win_path, wine

SERVICE = "Varne"
DESCRIPTION = "Varne网站服务器工作进程。"
STOPPED, RUNNING = 1, 4
ERROR_SERVICE_SPECIFIC_ERROR = 1066
ERROR_SERVICE_DOES_NOT_EXIST = 1060
WINE_SETTINGS = {"LANG": "zh_CN.UTF-8", "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=",
                 "WINEARCH": "win64"}


@pytest.fixture(scope="module", autouse=True)
def service_prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("wine-service-prefix")
    saved = {name: os.environ.get(name) for name in [*WINE_SETTINGS, "WINEPREFIX"]}
    os.environ.update(WINE_SETTINGS, WINEPREFIX=str(prefix))
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    keeper = None
    try:
        subprocess.run([ROOT / "scripts" / "boot-prefix"], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        # The prefix's system processes, the service manager among them, end
        # when no other program runs in it, and the next program boots them
        # again (starting automatic services, and handing them its output
        # pipes; one booting while the last ones end gives two service
        # managers). So: wait for the end of the boot's server, then keep the
        # prefix up with a command interpreter that waits on its input.
        subprocess.run(["timeout", "60", "wineserver", "-w"], **quiet)
        keeper = subprocess.Popen(["wine", "cmd.exe", "/k"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["timeout", "60", "wine", TOOLS / "processtool.exe", "list"], check=True, **quiet)
        yield prefix
    finally:
        if keeper is not None:
            keeper.stdin.close()
            try:
                keeper.wait(timeout=30)
            except subprocess.TimeoutExpired:
                keeper.kill()
        subprocess.run(["timeout", "30", "wineserver", "-k"], **quiet)
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        shutil.rmtree(prefix, ignore_errors=True)


def service(action):
    """Runs servicectl; returns (its exit code, the key=value lines as a dict)."""
    done = wine([TOOLS / "servicectl.exe", action, SERVICE])
    lines = done.stdout.decode("utf-8").splitlines()
    return done.returncode, dict(line.split("=", 1) for line in lines if "=" in line)


def query():
    code, info = service("query")
    return info if code == 0 else {"failed": int(info.get("failed", code))}


def processes():
    """(pid, parent pid, file name) of every process in the prefix."""
    done = wine([TOOLS / "processtool.exe", "list"])
    rows = [line.split(" ", 2) for line in done.stdout.decode("utf-8").splitlines()]
    return [(int(pid), int(parent), name) for pid, parent, name in rows]


def varne_processes():
    return [p for p in processes() if p[2].lower() == "varne.exe"]


def wait_for(condition, timeout=30, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        assert time.monotonic() < deadline, f"timed out waiting for {what}"
        time.sleep(0.3)


def wait_for_state(state):
    def reached():
        info = query()
        return info if info.get("state") == str(state) else None
    return wait_for(reached, what=f"service state {state}")


def log_messages(program):
    """The error log's messages, without time stamps; the empty lines that
    follow system texts ending in CR LF are kept as empty messages."""
    lines = program.error_log().decode("gbk").split("\r\n")[:-1]
    return [re.sub(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - - ", "", line) for line in lines]


def pid_file(program):
    path = program.dir / "Varne.pid"
    return path.read_text() if path.exists() else None


def started_worker_pid(program, line_prefix):
    """The pid of the worker named by the last log line that starts with the
    prefix, once the worker has written the same pid to the pid file."""
    def found():
        lines = [m for m in log_messages(program) if m.startswith(line_prefix)]
        if not lines:
            return None
        pid = lines[-1][len(line_prefix):]
        return int(pid) if pid_file(program) == pid else None
    return wait_for(found, what=f"a log line '{line_prefix}' matching the pid file")


def assert_no_varne_process_left():
    wait_for(lambda: not varne_processes(), timeout=10, what="no varne.exe process left")



def set_port(program, port):
    ini = program.ini()
    text = ini.read_bytes()
    ini.write_bytes(re.sub(rb"(?m)^Port=\d*\r$", b"Port=%d\r" % port, text))


def lay_out(tmp_path, executable=None):
    """A program directory whose path has a blank, next to a program that an
    unquoted command line would run instead."""
    directory = tmp_path / "Varne Server"
    subprocess.run([ROOT / "scripts" / "layout", directory, BUILD], check=True)
    shutil.copy(TOOLS / "exitcode.exe", tmp_path / "Varne.exe")
    if executable is not None:
        shutil.copy(executable, directory / "varne.exe")
    program = Program(directory)
    program.port = free_port()
    set_port(program, program.port)
    return program


@pytest.fixture
def program(tmp_path):
    """varne in a folder with a blank; the service is gone afterwards."""
    yield lay_out(tmp_path)
    remove_service()


@pytest.fixture
def scripted_program(tmp_path):
    """varne whose worker ends at once with the code in WorkerExit.txt."""
    yield lay_out(tmp_path, TOOLS / "scriptedvarne.exe")
    remove_service()


def remove_service():
    service("stop")
    service("delete")
    wait_for(lambda: query().get("failed") == ERROR_SERVICE_DOES_NOT_EXIST, what="the service gone")
    for pid, _, _ in varne_processes():
        wine([TOOLS / "processtool.exe", "kill", pid, 1])


def install_and_start(program, state=RUNNING):
    """Installs and starts the service; its query once it has reached the state."""
    assert program.run("/install") == (10000, b"Service installed.")
    assert service("start")[0] == 0
    return wait_for_state(state)


def test_install_twice_and_remove_twice(program):
    assert program.run("/install") == (10000, b"Service installed.")
    info = query()
    expected = {
        "display": "Varne HTTP Server",
        "binary": f'"{win_path(program.exe)}" /daemon',
        "type": "16",  # a service in its own process
        "start": "2",  # automatic
        "error": "1",  # normal
        "account": "NT AUTHORITY\\NETWORK SERVICE",
        "description": DESCRIPTION,
        "state": str(STOPPED),
    }
    assert {key: info[key] for key in expected} == expected

    code, out = program.run("/install")
    assert code == 10003
    assert out.startswith(b"Unable to install service. ") and out.endswith(b"\r\n")
    assert out.decode("gbk").rstrip("\r\n") in log_messages(program)
    assert {key: query()[key] for key in expected} == expected

    assert program.run("/remove") == (10000, b"Service removed.")
    assert query() == {"failed": ERROR_SERVICE_DOES_NOT_EXIST}

    code, out = program.run("/remove")
    assert code == 10004
    assert out.startswith(b"Unable to remove service. ") and out.endswith(b"\r\n")
    assert out.decode("gbk").rstrip("\r\n") in log_messages(program)


def test_worker_restarted_after_crash_and_killed_by_stop(program):
    # A pid file left behind with a longer number is replaced, not overwritten.
    (program.dir / "Varne.pid").write_text("9" * 20)
    info = install_and_start(program)
    service_pid = int(info["pid"])
    assert info["accepted"] == "5"  # stop and shutdown
    first = started_worker_pid(program, "[ Core ] Initializing Worker Process... PID: ")
    assert service("interrogate")[0] == 0
    messages = log_messages(program)
    assert messages[:4] == [f"[ Core ] Varne/0.3.1 , {messages[0].split(' , ')[1]}",
                            "[ Core ] Initializing service...",
                            f"[ Core ] Initializing Worker Process... PID: {first}",
                            "[ Core ] Received SERVICE_CONTROL_INTERROGATE."]
    # The worker is this program, run through the quoted path, in the service process.
    assert (first, service_pid, "varne.exe") in [(p, q, n.lower()) for p, q, n in processes()]

    wine([TOOLS / "processtool.exe", "kill", first, "0xC0000005"])
    second = started_worker_pid(program, "[ Core ] Worker Crashed(0xC0000005). Restarting Worker Process... PID: ")
    assert second != first
    assert (second, service_pid, "varne.exe") in [(p, q, n.lower()) for p, q, n in processes()]
    assert query()["state"] == str(RUNNING)

    assert service("stop")[0] == 0
    info = wait_for_state(STOPPED)
    assert (info["win32exit"], info["specificexit"]) == ("0", "0")
    assert_no_varne_process_left()
    time.sleep(1)
    assert log_messages(program)[4:] == [
        f"[ Core ] Worker Crashed(0xC0000005). Restarting Worker Process... PID: {second}",
        "[ Core ] Received SERVICE_CONTROL_STOP, shutting down...",
        f"[Worker] Terminating Worker... PID: {second}",
        "[Worker] Process Terminated.",
        "[ Core ] Shutting down...",
    ]
    assert not varne_processes()


def test_every_stop_ends_the_worker_for_good(program):
    assert program.run("/install") == (10000, b"Service installed.")
    for cycle in range(3):
        (program.dir / "error.log").unlink(missing_ok=True)
        assert service("start")[0] == 0, cycle
        wait_for_state(RUNNING)
        worker = started_worker_pid(program, "[ Core ] Initializing Worker Process... PID: ")
        assert service("stop")[0] == 0, cycle
        wait_for_state(STOPPED)
        assert_no_varne_process_left()
        assert log_messages(program)[-3:] == [f"[Worker] Terminating Worker... PID: {worker}",
                                              "[Worker] Process Terminated.",
                                              "[ Core ] Shutting down..."], cycle


def test_stop_without_pid_file_still_ends_the_worker(program):
    install_and_start(program)
    started_worker_pid(program, "[ Core ] Initializing Worker Process... PID: ")
    (program.dir / "Varne.pid").unlink()
    assert service("stop")[0] == 0
    wait_for_state(STOPPED)
    assert_no_varne_process_left()
    assert log_messages(program)[-4:] == [
        "[ Core ] Received SERVICE_CONTROL_STOP, shutting down...",
        "[Worker] Terminating Worker... PID: ",
        "[Worker] Process Terminated.",
        "[ Core ] Shutting down...",
    ]


def test_remove_while_running_stops_and_deletes(program):
    install_and_start(program)
    started_worker_pid(program, "[ Core ] Initializing Worker Process... PID: ")
    assert program.run("/remove") == (10000, b"Service removed.")
    wait_for(lambda: query().get("failed") == ERROR_SERVICE_DOES_NOT_EXIST, what="the registration gone")
    assert_no_varne_process_left()
    assert "[ Core ] Shutting down..." in log_messages(program)


def test_worker_that_cannot_be_created_stops_the_service(program):
    install_and_start(program)
    first = started_worker_pid(program, "[ Core ] Initializing Worker Process... PID: ")
    program.exe.unlink()
    wine([TOOLS / "processtool.exe", "kill", first, 1])
    info = wait_for_state(STOPPED)
    assert (info["win32exit"], info["specificexit"]) == (str(ERROR_SERVICE_SPECIFIC_ERROR), "10007")
    assert re.fullmatch(r"\[ Core \] Error while creating worker, OS Error - \d+ .*",
                        [m for m in log_messages(program) if m][-1])
    assert_no_varne_process_left()


def test_worker_ends_with_the_service_process(program):
    info = install_and_start(program)
    started_worker_pid(program, "[ Core ] Initializing Worker Process... PID: ")
    # The job that holds the worker ends it when the service process's
    # handle to the job goes away with the process.
    wine([TOOLS / "processtool.exe", "kill", info["pid"], 1])
    assert_no_varne_process_left()


def test_final_worker_codes_stop_the_service(scripted_program):
    program = scripted_program
    assert program.run("/install") == (10000, b"Service installed.")
    for code in (10007, 10001, 10002):
        (program.dir / "WorkerExit.txt").write_text(str(code))
        (program.dir / "error.log").unlink(missing_ok=True)
        assert service("start")[0] == 0, code
        info = wait_for_state(STOPPED)
        assert (info["win32exit"], info["specificexit"]) == (str(ERROR_SERVICE_SPECIFIC_ERROR), str(code))
        assert_no_varne_process_left()
        messages = log_messages(program)
        assert messages[1:] == ["[ Core ] Initializing service...",
                                f"[ Core ] Initializing Worker Process... PID: {pid_file(program)}",
                                f"[ Core ] Unable to restart worker. Terminated. Code: {code}"], code


def test_crash_loop_restarts_with_growing_delay(scripted_program):
    program = scripted_program
    (program.dir / "WorkerExit.txt").write_text("10008")
    install_and_start(program)
    time.sleep(6)
    crashes = [m for m in log_messages(program) if "Worker Crashed" in m]
    assert all(re.fullmatch(r"\[ Core \] Worker Crashed\(0x2718\)\. Restarting Worker Process\.\.\. PID: \d+", m)
               for m in crashes), crashes
    # Delays of 0.1, 0.2, 0.4, 0.8, 1.6 and 3.2 s fit about six restarts into
    # six seconds; without them a worker that ends at once restarts dozens of times.
    assert 2 <= len(crashes) <= 12, crashes
    assert query()["state"] == str(RUNNING)

    assert service("stop")[0] == 0
    wait_for_state(STOPPED)
    assert_no_varne_process_left()
    messages = log_messages(program)
    assert messages[-1] == "[ Core ] Shutting down..."
    assert not any("Worker Crashed" in m for m in messages[messages.index(
        "[ Core ] Received SERVICE_CONTROL_STOP, shutting down..."):])


def test_daemon_run_by_hand_starts_no_worker(program):
    code, out = program.run("/daemon")
    assert (code, out) == (10000, b"")
    messages = log_messages(program)
    assert len(messages) == 1 and messages[0].startswith("[ Core ] Varne/0.3.1 , ")
    assert pid_file(program) is None


def site_answers(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as reply:
            page = reply.read()
            return reply.status == 200 and page == (ROOT / "server/default-site/WebRoot/index.html").read_bytes()
    except OSError:
        return False


def test_site_answers_again_after_worker_crash(program):
    install_and_start(program)
    first = started_worker_pid(program, "[ Core ] Initializing Worker Process... PID: ")
    wait_for(lambda: site_answers(program.port), what="the site")
    wine([TOOLS / "processtool.exe", "kill", first, "0xC0000005"])
    started_worker_pid(program, "[ Core ] Worker Crashed(0xC0000005). Restarting Worker Process... PID: ")
    wait_for(lambda: site_answers(program.port), what="the site again")


def test_port_in_use_stops_the_service(program):
    with socket.socket() as holder:
        holder.bind(("0.0.0.0", 0))
        holder.listen()
        set_port(program, holder.getsockname()[1])
        info = install_and_start(program, STOPPED)
    assert (info["win32exit"], info["specificexit"]) == (str(ERROR_SERVICE_SPECIFIC_ERROR), "10007")
    messages = log_messages(program)
    assert "[Worker] Error(10007) Unable to start server object. Bind SOCKET Fail" in messages
    assert messages[-1] == "[ Core ] Unable to restart worker. Terminated. Code: 10007"
    assert_no_varne_process_left()
