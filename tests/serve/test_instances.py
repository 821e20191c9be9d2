"""Each instrument served as the file of instances says: `varnel serve --instance SERIAL` (for an
admin's own unit per instrument) takes its port and options from its line, and chooses the instrument by that serial. Virtual instruments of different serial
numbers (VARNEL_SIM_SERIAL), one per server, stand for instruments plugged in side by side."""
import os
import socket
import subprocess

import pytest

from conftest import CALIBRATION_BIN, SIM_LIBRARY, TOOL, Server


def free_ports(count):
    """Loopback ports free now, each a different one (held open together while they are taken)."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for held in sockets:
            held.bind(("127.0.0.1", 0))
        return [held.getsockname()[1] for held in sockets]
    finally:
        for held in sockets:
            held.close()


def ask(port, message):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
        connection.sendall(message.encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = connection.recv(4096)
            assert chunk, "the server closed the connection without answering"
            answer += chunk
    return answer.decode().strip()


def instance_command(serial, config):
    return [TOOL, "serve", "--instance", serial, "--config", str(config)]


def start_instance(folder, serial, config, plugged=None):
    """A server for the instance `serial`, with a virtual instrument of serial `plugged`."""
    folder.mkdir()
    return Server(folder, env={"VARNEL_SIM_SERIAL": plugged or serial},
                  command=instance_command(serial, config))


def run_instance(serial, config, plugged):
    env = dict(os.environ, VARNEL_D2XX=SIM_LIBRARY, VARNEL_SIM_SERIAL=plugged, VARNEL_SIM_LOG="")
    return subprocess.run(instance_command(serial, config), capture_output=True, text=True,
                          env=env, timeout=30)


@pytest.fixture
def servers():
    started = []
    yield started
    for server in started:
        assert server.stop() == 0, "varnel serve did not end cleanly:\n" + server.log()


def test_two_instruments_each_answer_on_the_port_their_line_gives(tmp_path, servers):
    ports = free_ports(3)
    config = tmp_path / "serve.conf"
    config.write_text(
        "# two instruments on one bench, and a port for any other\n"
        f"VSIMA01  {ports[0]}  --image {CALIBRATION_BIN}\n"
        f"VSIMB02  127.0.0.1:{ports[1]}  --image={CALIBRATION_BIN} --idle-timeout 0  # sweeps\n"
        f"*        {ports[2]}  --image {CALIBRATION_BIN}\n")
    serials = ["VSIMA01", "VSIMB02", "VSIMC03"]
    for serial in serials:
        servers.append(start_instance(tmp_path / serial, serial, config))
    assert [server.port for server in servers] == ports
    for server, serial in zip(servers, serials):
        assert ask(server.port, "*IDN?").split(",")[2] == serial
    # A tone sent to one port reaches that port's instrument only.
    assert ask(ports[1], "FREQ 123 MHZ;*OPC?") == "1"
    servers[1].wait_for_tones(1)
    assert servers[1].tones()[-1][0] == 12_300_000
    assert servers[0].tones() == [] and servers[2].tones() == []


def test_an_instrument_no_line_serves_is_left_alone(tmp_path):
    config = tmp_path / "serve.conf"
    config.write_text("VSIMA01 5025\n")
    result = run_instance("VSIMB02", config, plugged="VSIMB02")
    assert result.returncode == 0
    assert f"{config} serves no instrument VSIMB02" in result.stderr


def test_the_instance_is_never_another_instrument(tmp_path):
    config = tmp_path / "serve.conf"
    config.write_text("* 0\n")
    result = run_instance("VSIMA01", config, plugged="VSIMB02")
    assert result.returncode == 1
    assert "no instrument with serial number 'VSIMA01'" in result.stderr


@pytest.mark.parametrize("text, message", [
    ("VSIMA01 5025\nVSIMA01 5026\n", ":2: VSIMA01 is served by line 1 already."),
    ("# ports\n\nVSIMA01 5025 --listen 127.0.0.1:5026\n", ":3: unknown option --listen."),
    ("VSIMA01\n", ":1: VSIMA01 needs a port"),
])
def test_a_wrong_file_ends_with_status_2_naming_file_and_line(tmp_path, text, message):
    config = tmp_path / "serve.conf"
    config.write_text(text)
    result = run_instance("VSIMA01", config, plugged="VSIMA01")
    assert result.returncode == 2
    assert f"varnel serve: {config}{message}" in result.stderr
