"""The FastCGI process manager plug-in, Varne_FPM.dll, loaded by
tests/tools/fpmdriver.exe with fake server callbacks. Its application
processes are tests/tools/fcgirelay.exe, which relays each connection to
Debian's php-cgi, so that a FastCGI client reaches PHP through the pool."""
import os
import re
import shutil
import socket
import subprocess
import threading
import time

import pytest

import fastcgi_client
from conftest import BUILD, TOOLS, LineReader, end_program, free_port, list_processes, listening, wait_for, win_path, wine

PLUGIN = BUILD / "plugins" / "Varne_FPM.dll"
BANNER = b"\tVarne FastCGI Process Manager Plugin v1.0"
REJECT_MESSAGE = ("本插件仅仅用于维护 FastCGI 进程池。\r\n要使用 FastCGI 运行您的程序，请选用 FastCGI 插件。").encode("gbk")





class Driver(LineReader):
    """fpmdriver.exe under Wine: its output lines (bytes), its standard input
    for commands."""

    def __init__(self, program_dir, current_dir):
        self.start_reading(subprocess.Popen(
            ["timeout", "-k", "5", "300", "wine", str(program_dir / "fpmdriver.exe")], cwd=current_dir,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        self.expect(rb"loaded")
        self.command("pid")
        self.pid = int(self.expect(rb"pid (\d+)").group(1))

    @staticmethod
    def decode(raw):
        return raw.rstrip(b"\r\n")

    def ended_detail(self):
        return f"; exit {self.process.wait()}, {self.process.stderr.read()!r}"

    def expect(self, pattern, timeout=30):
        return super().expect(pattern, timeout)

    def init(self, version=3):
        self.command(f"init {version}")
        return int(self.expect(rb"init (-?\d+)").group(1))

    def console(self):
        """The plug-in's console lines seen so far (they start with a TAB)."""
        return [line for line in self.seen if line.startswith(b"\t")]

    def close(self):
        if self.process.poll() is None:
            try:
                self.command("exit")
                self.process.wait(timeout=30)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                end_program(self.process)


class ProcessManager:
    """A program directory holding the driver, the relay application and
    "Plugins\\Varne_FPM.dll" with its configuration file."""

    def __init__(self, directory):
        self.dir = directory
        self.logs = directory / "logs"
        self.elsewhere = directory / "elsewhere"
        for folder in (directory / "Plugins", self.logs, self.elsewhere):
            folder.mkdir(parents=True)
        shutil.copy(TOOLS / "fpmdriver.exe", directory)
        shutil.copy(TOOLS / "fcgirelay.exe", directory)
        shutil.copy(PLUGIN, directory / "Plugins")
        self.drivers = []

    def relay(self, php_port):
        """The `process` value that runs the relay towards php-cgi."""
        return f"{win_path(self.dir / 'fcgirelay.exe')} {php_port} {win_path(self.logs)}"

    def configure(self, lines):
        text = "".join(line + "\r\n" for line in lines)
        (self.dir / "Plugins" / "Varne_FPM.ini").write_bytes(text.encode("gbk"))

    def start(self):
        driver = Driver(self.dir, self.elsewhere)
        self.drivers.append(driver)
        return driver

    def children(self, driver):
        """Ids of the relay processes that the driver started."""
        return {pid for pid, parent, name in list_processes() if parent == driver.pid and name == "fcgirelay.exe"}

    def wait_children(self, driver, count, timeout=30):
        found = wait_for(lambda: len(self.children(driver)) == count and self.children(driver), timeout, 0.5)
        assert found and len(found) == count, f"expected {count} application processes, found {found}"
        return found

    def started_pids(self):
        return {int(path.stem) for path in self.logs.glob("*.log")}

    def log(self, pid):
        return (self.logs / f"{pid}.log").read_text().splitlines()

    def starts(self):
        """Relay processes started so far (a process id may come back)."""
        return sum(self.log(pid).count("cwd=" + win_path(self.dir)) for pid in self.started_pids())

    def accepted(self):
        """Connections accepted so far, per relay process."""
        return {pid: self.log(pid).count("accepted") for pid in self.started_pids()}


@pytest.fixture
def fpm(tmp_path):
    manager = ProcessManager(tmp_path / "Varne")
    yield manager
    for driver in manager.drivers:
        driver.close()


@pytest.fixture(scope="module")
def php(tmp_path_factory):
    """php-cgi answering FastCGI on loopback, with a few pages."""
    www = tmp_path_factory.mktemp("www")
    (www / "hello.php").write_text('<?php echo "hello ", $_GET["name"] ?? "nobody";')
    (www / "slow.php").write_text('<?php usleep(1500000); echo "slow ", $_GET["n"];')
    port = free_port()
    env = dict(os.environ, PHP_FCGI_MAX_REQUESTS="0", PHP_FCGI_CHILDREN="4")
    server = subprocess.Popen(["php-cgi", "-b", f"127.0.0.1:{port}"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    assert wait_for(lambda: listening(port), 20), "php-cgi did not start"
    yield port, www
    server.terminate()
    server.wait(timeout=20)


def php_request(port, www, page, query=""):
    params = {"SCRIPT_FILENAME": str(www / page), "SCRIPT_NAME": "/" + page, "REQUEST_METHOD": "GET",
              "QUERY_STRING": query, "SERVER_PROTOCOL": "HTTP/1.1", "GATEWAY_INTERFACE": "CGI/1.1",
              "REDIRECT_STATUS": "200", "SERVER_NAME": "localhost", "SERVER_PORT": "80"}
    out, _ = fastcgi_client.request(port, params)
    return out.split(b"\r\n\r\n", 1)[-1]


def pool_config(process, count, port, name="php"):
    return ["[Varne-FPM]", f"applications={name}", f"[{name}]", f"process={process}",
            f"numberofprocess={count}", f"port={port}"]


def test_description_and_the_500_page_for_a_routed_request(fpm):
    driver = fpm.start()
    driver.command("desc")
    assert driver.expect(rb".*")[0] == "FastCGI 进程管理器".encode("gbk")
    assert [driver.expect(rb".*")[0] for _ in range(3)] == [
        b"1.0", b"Dunmere", "本插件用于管理 FastCGI 进程以便 Web Server 连接。要使用 FastCGI，请选用 FastCGI 插件。".encode("gbk")]
    driver.command("request")
    driver.expect(rb"support 7 2 500 " + str(len(REJECT_MESSAGE)).encode())
    first = driver.expect(rb".*")[0]
    second = driver.expect(rb".*")[0]
    assert first + b"\r\n" + second == REJECT_MESSAGE
    driver.expect(rb"support 7 5 0 0")
    driver.expect(rb"proc 0")


def test_slots_give_processes_and_a_killed_one_restarts_alone(fpm):
    fpm.configure(pool_config(fpm.relay(free_port()), 3, free_port()))
    driver = fpm.start()
    driver.command("cwd")
    driver.expect(rb"cwd=" + re.escape(win_path(fpm.elsewhere).encode()))
    assert driver.init() == 1
    assert driver.console() == [BANNER]
    driver.command("cwd")
    driver.expect(rb"cwd=" + re.escape(win_path(fpm.dir).encode()))
    first = fpm.wait_children(driver, 3)
    for pid in first:
        assert wait_for(lambda: (fpm.logs / f"{pid}.log").exists())
        assert fpm.log(pid)[0] == "cwd=" + win_path(fpm.dir)
    killed = min(first)
    assert wine([TOOLS / "processtool.exe", "kill", killed, 1]).returncode == 0
    assert wait_for(lambda: fpm.starts() == 4 and len(fpm.children(driver)) == 3, 30, 0.5)
    driver.drain(1)
    assert fpm.starts() == 4
    assert first - {killed} < fpm.children(driver)
    assert driver.console() == [BANNER]


def test_php_pages_answer_through_the_pool_and_requests_spread(fpm, php):
    php_port, www = php
    port = free_port()
    fpm.configure(pool_config(fpm.relay(php_port), 4, port))
    driver = fpm.start()
    assert driver.init() == 1
    fpm.wait_children(driver, 4)
    assert php_request(port, www, "hello.php", "name=varne") == b"hello varne"
    before = fpm.accepted()
    answers = {}

    def ask(n):
        answers[n] = php_request(port, www, "slow.php", f"n={n}")

    askers = [threading.Thread(target=ask, args=(n,)) for n in range(4)]
    for asker in askers:
        asker.start()
    for asker in askers:
        asker.join(60)
    assert answers == {n: f"slow {n}".encode() for n in range(4)}
    after = fpm.accepted()
    served = {pid: after[pid] - before.get(pid, 0) for pid in after}
    # Four requests at once are taken by four different processes; a slot
    # whose process ended meanwhile is served by the process that replaced it.
    assert len({pid for pid, count in served.items() if count}) == 4
    assert len(fpm.wait_children(driver, 4)) == 4


def test_the_hosts_death_ends_every_application_process(fpm):
    fpm.configure(pool_config(fpm.relay(free_port()), 2, free_port()))
    driver = fpm.start()
    assert driver.init() == 1
    pids = fpm.wait_children(driver, 2)
    assert wine([TOOLS / "processtool.exe", "kill", driver.pid, 1]).returncode == 0
    driver.process.wait(timeout=30)
    assert wait_for(lambda: not pids & {pid for pid, _, _ in list_processes()}, 30, 0.5)


def test_free_plugin_ends_the_pool_quietly(fpm):
    fpm.configure(pool_config(fpm.relay(free_port()), 2, free_port()))
    driver = fpm.start()
    assert driver.init() == 1
    pids = fpm.wait_children(driver, 2)
    driver.command("free")
    driver.expect(rb"free 1")
    assert wait_for(lambda: not pids & {pid for pid, _, _ in list_processes()}, 30, 0.5)
    driver.drain(1)
    assert fpm.children(driver) == set()
    assert driver.console() == [BANNER]


def test_a_program_that_exits_at_once_is_started_again(fpm):
    process = f"{win_path(fpm.dir / 'fcgirelay.exe')} exit {win_path(fpm.logs)}"
    fpm.configure(pool_config(process, 1, free_port()))
    driver = fpm.start()
    assert driver.init() == 1
    assert wait_for(lambda: len(fpm.started_pids()) >= 5, 30)
    assert driver.console() == [BANNER]


def test_no_client_socket_stays_with_an_application_process(fpm, php):
    php_port, www = php
    port = free_port()
    fpm.configure(pool_config(fpm.relay(php_port), 1, port))
    driver = fpm.start()
    assert driver.init() == 1
    (first,) = fpm.wait_children(driver, 1)
    with socket.create_server(("127.0.0.1", 0)) as clients:
        driver.command(f"hold {clients.getsockname()[1]}")
        driver.expect(rb"held")
        held, _ = clients.accept()
        # The slot starts its next process while the driver holds the client
        # connection; that process must not inherit it.
        assert wine([TOOLS / "processtool.exe", "kill", first, 1]).returncode == 0
        assert wait_for(lambda: fpm.starts() == 2 and len(fpm.children(driver)) == 1, 30, 0.5)
        (second,) = fpm.children(driver)
        assert php_request(port, www, "hello.php") == b"hello nobody"
        driver.command("release")
        driver.expect(rb"released")
        held.settimeout(10)
        assert held.recv(1) == b""
        held.close()
    assert fpm.log(second)[-1] == "accepted"


BIND_ERROR = b"\t\tAn Error occurred at bind()."
READ_CONFIG_ERROR = b"\t\tAn Error occurred at ReadConfig()."
CREATE_PROCESS_ERROR = b"\t\tAn Error occurred at SpawnChild() --> CreateProcess()."


def start_cases():
    """(description, version, configuration builder, result, console lines
    after the banner, ports that must listen, application processes)."""
    return [
        ("version 2 is refused", 2, lambda m, p: pool_config(m.relay(1), 1, p[0]), 0,
         [b"\t\tNot supported version."], [], 0),
        ("no applications", 3, lambda m, p: ["[Varne-FPM]"], 0, [READ_CONFIG_ERROR], [], 0),
        ("no configuration file", 3, None, 0, [READ_CONFIG_ERROR], [], 0),
        ("two names after a comma and a blank", 3,
         lambda m, p: ["[Varne-FPM]", "applications=a, b", "[a]", f"process={m.relay(1)}", "numberofprocess=1",
                       f"port={p[0]}", "[b]", f"process={m.relay(1)}", "numberofprocess=1", f"port={p[1]}"],
         1, [], [0, 1], 2),
        ("an empty name between commas stops after the first", 3,
         lambda m, p: ["[Varne-FPM]", "applications=a,,b", "[a]", f"process={m.relay(1)}", f"port={p[0]}",
                       "[b]", f"process={m.relay(1)}", f"port={p[1]}"],
         0, [READ_CONFIG_ERROR], [0], 0),
        ("numberofprocess 0 listens with nothing behind", 3, lambda m, p: pool_config(m.relay(1), 0, p[0]), 1, [],
         [0], 0),
        ("an invalid ip", 3, lambda m, p: pool_config(m.relay(1), 1, p[0]) + ["ip=300.1.2.3"], 0, [BIND_ERROR], [],
         0),
        ("a port already taken", 3,
         lambda m, p: ["[Varne-FPM]", "applications=a,b", "[a]", f"process={m.relay(1)}", f"port={p[0]}",
                       "[b]", f"process={m.relay(1)}", f"port={p[2]}"],
         0, [BIND_ERROR], [0], 0),
        ("a missing program prints its line once per slot", 3,
         lambda m, p: pool_config(win_path(m.dir / "missing.exe"), 2, p[0]), 1,
         [CREATE_PROCESS_ERROR, CREATE_PROCESS_ERROR], [0], 0),
    ]


@pytest.mark.parametrize("case", start_cases(), ids=lambda case: case[0])
def test_start_up_console_lines(fpm, case):
    _, version, build, result, lines, listening_ports, processes = case
    ports = [free_port(), free_port()]
    with socket.create_server(("127.0.0.1", 0)) as taken:
        ports.append(taken.getsockname()[1])
        if build:
            fpm.configure(build(fpm, ports))
        driver = fpm.start()
        assert driver.init(version) == result
        driver.drain(2)
        assert driver.console() == [BANNER] + lines
        for index in listening_ports:
            assert listening(ports[index]), f"port {ports[index]} does not listen"
        assert len(fpm.children(driver)) == processes


def test_the_port_uses_its_low_16_bits(fpm):
    fpm.configure(pool_config(fpm.relay(1), 0, 70000))
    driver = fpm.start()
    assert driver.init() == 1
    assert listening(70000 - 65536)


def test_connections_wait_in_the_backlog_while_every_process_is_busy(fpm):
    port = free_port()
    fpm.configure(pool_config(fpm.relay(1), 0, port))
    driver = fpm.start()
    assert driver.init() == 1
    waiting = []
    try:
        for _ in range(40):
            waiting.append(socket.create_connection(("127.0.0.1", port), timeout=5))
    finally:
        for connection in waiting:
            connection.close()
    assert len(waiting) == 40


def test_a_worker_inside_the_services_job_still_keeps_its_pool(fpm):
    fpm.configure(pool_config(fpm.relay(free_port()), 2, free_port()))
    driver = fpm.start()
    driver.command("injob")
    driver.expect(rb"injob 1")
    assert driver.init() == 1
    pids = fpm.wait_children(driver, 2)
    driver.drain(0.5)
    assert driver.console() == [BANNER]
    assert wine([TOOLS / "processtool.exe", "kill", driver.pid, 1]).returncode == 0
    driver.process.wait(timeout=30)
    assert wait_for(lambda: not pids & {pid for pid, _, _ in list_processes()}, 30, 0.5)


def test_a_host_ending_while_slots_restart_leaves_no_process_behind(fpm):
    process = f"{win_path(fpm.dir / 'fcgirelay.exe')} exit {win_path(fpm.logs)}"
    hosts = set()
    for _ in range(12):
        fpm.configure(pool_config(process, 8, free_port()))
        driver = fpm.start()
        hosts.add(driver.pid)
        assert driver.init() == 1
        time.sleep(0.3)
        driver.close()
    time.sleep(1)
    assert [row for row in list_processes() if row[1] in hosts and row[2] == "fcgirelay.exe"] == []
