"""The command line of `varnel serve` and --device, as a user types them."""
import os
import subprocess

import pytest

from conftest import CALIBRATION_BIN, SIM_LIBRARY, TOOL, Server


def run(*args):
    env = dict(os.environ, VARNEL_D2XX=SIM_LIBRARY)
    return subprocess.run([TOOL, *args], capture_output=True, text=True, env=env, timeout=30)


@pytest.mark.parametrize("args, message", [
    (["--listen", "127.0.0.1"], "--listen takes HOST:PORT"),
    (["--listen", "127.0.0.1:70000"], "--listen's port must be a whole number from 0 to 65535"),
    (["--listen", "example.org:5025"], "is not an IPv4 or IPv6 address"),
    (["--allow", "10.0.0.0/33"], "--allow's prefix length must be a whole number from 0 to 32"),
    (["--max-clients", "0"], "--max-clients must be at least 1"),
    (["--max-clients", "many"], "--max-clients must be a whole number"),
    (["--idle-timeout", "-1"], "--idle-timeout must be a whole number from 0 to 604800"),
    (["--frequency", "1"], "unknown option --frequency"),
    (["extra"], "too many arguments"),
])
def test_wrong_command_lines_are_refused_with_status_2(args, message):
    result = run("serve", "--image", CALIBRATION_BIN, *args)
    assert result.returncode == 2
    assert message in result.stderr


def test_listening_beyond_loopback_warns_that_scpi_has_no_authentication():
    # 192.0.2.1 is reserved for documentation: no machine has it, so nothing is exposed.
    result = run("serve", "--image", CALIBRATION_BIN, "--listen", "192.0.2.1:0")
    assert "SCPI has no authentication" in result.stderr
    assert "cannot listen on 192.0.2.1:0" in result.stderr
    assert result.returncode == 1


def test_device_option_picks_the_instrument_by_serial(tmp_path):
    server = Server(tmp_path, ("--device", "VSIM0001"))
    try:
        assert server.port > 0
    finally:
        assert server.stop() == 0
    result = run("tone", "100", "-10", "--image", CALIBRATION_BIN, "--device", "NOSUCH")
    assert result.returncode == 1
    assert "no instrument with serial number 'NOSUCH'" in result.stderr
    assert run("--device=VSIM0001", "tone").returncode == 2, "an option is no command"
    result = run("tone", "100", "-10", "--image", CALIBRATION_BIN, "--device=VSIM0001")
    assert result.returncode == 0, result.stderr


def test_help_names_the_exact_tuning():
    result = run("serve", "--help")
    assert result.returncode == 0
    assert "exact 10 Hz steps" in result.stdout


def test_a_taken_port_ends_the_server_before_it_touches_the_instrument(tmp_path):
    (tmp_path / "first").mkdir()
    first = Server(tmp_path / "first", image=False)
    try:
        assert "reading the calibration memory" in first.log()
        assert first.log().index("reading the calibration") < first.log().index("listening on")
        assert first.frames(), "reading the calibration goes through the instrument"
        frames = tmp_path / "second.log"
        env = dict(os.environ, VARNEL_D2XX=SIM_LIBRARY, VARNEL_SIM_LOG=str(frames))
        second = subprocess.run([TOOL, "serve", "--listen", f"127.0.0.1:{first.port}"],
                                capture_output=True, text=True, env=env, timeout=30)
        assert second.returncode == 1
        assert f"cannot listen on 127.0.0.1:{first.port}" in second.stderr
        assert "reading the calibration" not in second.stderr
        assert not frames.exists() or frames.read_text() == "", "the instrument was touched"
    finally:
        assert first.stop() == 0


def test_help_names_the_idle_timeout_and_what_abort_does():
    help_text = run("serve", "--help").stdout
    assert "--idle-timeout SECONDS" in help_text and "default 600; 0: never" in help_text
    assert "ABORt (which ends continuous mode too)" in help_text


def test_on_a_terminal_the_calibration_read_counts_its_seconds():
    import pty
    import select
    import time

    master, terminal = pty.openpty()
    env = dict(os.environ, VARNEL_D2XX=SIM_LIBRARY)
    server = subprocess.Popen([TOOL, "serve", "--listen", "127.0.0.1:0", "--device", "VSIM0001"],
                              env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    shown = b""
    try:
        deadline = time.monotonic() + 30
        while b"listening on" not in shown:
            assert time.monotonic() < deadline, shown
            if select.select([master], [], [], 0.5)[0]:
                shown += os.read(master, 4096)
    finally:
        server.terminate()
        assert server.wait(timeout=20) == 0
        os.close(master)
    text = shown.decode()
    assert "varnel serve: reading the calibration memory" in text
    assert "\rReading the calibration memory (about 5 s): 1 s" in text, "seconds counted in place"
