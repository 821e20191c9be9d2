"""The instrument worker under real-time scheduling: where the system allows it, the worker's
thread (and no other) runs SCHED_FIFO; where it refuses (no capability, an rtprio limit of 0), one
log line says so and the server serves all the same; --no-realtime, on the command line or on a
line of serve.conf, does not ask. The scheduling is read from /proc, as `ps` reads it."""
import os
import pathlib
import socket

import pytest

from conftest import CALIBRATION_BIN, TOOL, Server

SCHED_OTHER, SCHED_FIFO = 0, 1
WORKER_PRIORITY = 10
WORKER_THREAD = "varnel-worker"
REFUSAL = "sweep ticks run at normal priority"
# No capability at all, and no rtprio limit to fall back on: an unprivileged user as most
# distributions set one up.
UNPRIVILEGED = ["prlimit", "--rtprio=0:0", "setpriv", "--inh-caps=-all", "--bounding-set=-all"]
SERVE = [TOOL, "serve", "--listen", "127.0.0.1:0", "--image", CALIBRATION_BIN]


def thread_scheduling(pid):
    """{thread name: (policy, real-time priority)} of every thread of process `pid`."""
    threads = {}
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        stat = (task / "stat").read_text()
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        # The fields after the name start at the third, the state; rt_priority is the 40th and
        # policy the 41st.
        fields = stat[stat.rindex(")") + 2:].split()
        threads[name] = (int(fields[38]), int(fields[37]))
    return threads


def ask(server, message):
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as connection:
        reader = connection.makefile("rb")
        connection.sendall(message.encode() + b"\n")
        return reader.readline().decode().strip()


def serves_a_sweep(server):
    """A short list sweep runs to its end, and its tones go out."""
    answer = ask(server, "LIST:FREQ 100 MHZ,101 MHZ,102 MHZ;DWEL 0.05;:FREQ:MODE LIST;"
                         ":INIT;*OPC?;:SYST:ERR?")
    assert answer == '1;0,"No error"', server.log()
    server.wait_for_tones(3)


@pytest.fixture
def run_server(tmp_path):
    started = []

    def run(command, env=None):
        folder = tmp_path / f"server{len(started)}"
        folder.mkdir()
        server = Server(folder, env=env, command=command)
        started.append(server)
        return server

    yield run
    for server in started:
        assert server.stop() == 0, "varnel serve did not end cleanly:\n" + server.log()


@pytest.mark.parametrize("wrapper, options, realtime, refusal_logged", [
    pytest.param([], [], True, False, id="allowed"),
    pytest.param(UNPRIVILEGED, [], False, True, id="refused"),
    pytest.param([], ["--no-realtime"], False, False, id="not asked"),
])
def test_the_worker_alone_runs_realtime_where_allowed_and_the_server_serves_either_way(
        run_server, wrapper, options, realtime, refusal_logged):
    if realtime and os.geteuid() != 0:
        pytest.skip("only root may take a real-time priority without an rtprio limit")
    server = run_server([*wrapper, *SERVE, *options])
    threads = thread_scheduling(server.process.pid)
    worker = threads.pop(WORKER_THREAD, None)
    assert worker == ((SCHED_FIFO, WORKER_PRIORITY) if realtime else (SCHED_OTHER, 0)), threads
    assert all(scheduling == (SCHED_OTHER, 0) for scheduling in threads.values()), threads
    assert server.log().count(REFUSAL) == (1 if refusal_logged else 0), server.log()
    if refusal_logged:
        assert "LimitRTPRIO=10" in server.log(), "the line says how to allow it"
    serves_a_sweep(server)


def test_a_line_of_serve_conf_may_turn_it_off(run_server, tmp_path):
    config = tmp_path / "serve.conf"
    config.write_text(f"VSIM0001  0  --image {CALIBRATION_BIN} --no-realtime\n")
    server = run_server([TOOL, "serve", "--instance", "VSIM0001", "--config", str(config)],
                        env={"VARNEL_SIM_SERIAL": "VSIM0001"})
    assert thread_scheduling(server.process.pid)[WORKER_THREAD] == (SCHED_OTHER, 0)
    assert REFUSAL not in server.log()
    serves_a_sweep(server)
