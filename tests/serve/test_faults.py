"""Bad input and faults, on loopback only and bounded in count and time: the server keeps
serving, nothing crashes, and each client finds its own errors in its own queue."""
import random
import signal
import socket
import threading
import time

import pytest

from scpi_client import TIMEOUT_S, Client


@pytest.fixture
def clients(request):
    opened = []

    def connect(target=None):
        client = Client(target or request.getfixturevalue("server"))
        opened.append(client)
        return client

    yield connect
    for client in opened:
        client.close()


def test_garbage_bytes_give_errors_and_the_connection_goes_on(clients):
    noisy, quiet = clients(), clients()
    rng = random.Random(10)
    for _ in range(50):
        noisy.send(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200))))
    noisy.send(b"\n")
    assert noisy.query("*IDN?").startswith("Orvanta,Varnel,")
    errors = int(noisy.query("SYST:ERR:COUN?"))
    assert errors > 0
    assert quiet.query("SYST:ERR:COUN?") == "0", "errors belong to their own connection"


def test_a_mebibyte_without_newline_is_dropped_with_an_overrun(clients):
    client = clients()
    chunk = b"A" * 65536
    for _ in range(16):
        client.send(chunk)
    client.send(b"\n")
    assert client.query("*IDN?").startswith("Orvanta,Varnel,")
    assert client.query("SYST:ERR?").startswith('-363,"Input buffer overrun')
    assert client.query("SYST:ERR?") == '0,"No error"'


def test_clients_that_leave_mid_message_or_mid_tone_harm_no_one(start_server, clients):
    # Room for every connection: a place is freed only once the server has seen the close.
    server = start_server("--max-clients", "11")
    staying = clients(server)
    for _ in range(5):
        leaving = clients(server)
        leaving.send(b"FREQ 100 MH")  # no newline: never carried out
        leaving.close()
        leaving = clients(server)
        leaving.send("FREQ 200 MHZ;POW -20")  # a tone in hand when it leaves
        leaving.close()
    assert staying.query("FREQ?") in ("200000000", "500000000")
    # What a client sent before it left is carried out whole before its place is freed.
    deadline = time.monotonic() + TIMEOUT_S
    while server.log().count(" disconnected") < 10:
        assert time.monotonic() < deadline, server.log()
        time.sleep(0.01)
    # Tones go out one after the other: once this one is set, those before it are too.
    assert staying.query("FREQ 300 MHZ;*OPC?") == "1"
    counts = [count for count, _ in server.tones()]
    assert counts[-1] == 30_000_000
    assert all(count == 20_000_000 for count in counts[:-1]), "only whole tones of 200 MHz"


def test_connections_beyond_max_clients_are_closed_and_logged(start_server):
    server = start_server("--max-clients", "2")
    first, second = Client(server), Client(server)
    assert first.query("*OPC?") == "1" and second.query("*OPC?") == "1"
    third = Client(server)
    assert third.closed_by_server()
    assert first.query("*IDN?").startswith("Orvanta")
    port = second.socket.getsockname()[1]
    second.close()
    server.wait_for_log(f"127.0.0.1:{port} disconnected")
    fourth = Client(server)
    assert fourth.query("*OPC?") == "1", "a freed place is taken again"
    assert "refused: 2 clients are connected" in server.log()
    for client in (first, third, fourth):
        client.close()


@pytest.mark.parametrize("allow, admitted", [("10.0.0.0/8", False), ("127.0.0.1", True),
                                             ("127.0.0.0/8", True), ("::1/128", False)])
def test_allow_list_closes_others_at_once(start_server, allow, admitted):
    server = start_server("--allow", allow, "--allow", "192.168.0.0/16")
    client = Client(server)
    if admitted:
        assert client.query("*OPC?") == "1"
    else:
        assert client.closed_by_server()
        assert "refused: not in the --allow list" in server.log()
    client.close()


def test_sixteen_clients_query_while_tones_are_set(start_server, clients):
    server = start_server("--max-clients", "17")
    setter = clients(server)
    stop = threading.Event()
    failures = []

    def set_tones():
        step = 0
        while not stop.is_set():
            step += 1
            setter.send(f"FREQ {100 + step % 50} MHZ")
            if setter.query("*OPC?") != "1":
                failures.append("tone setter lost its answer")

    def ask(client, count):
        for i in range(count):
            if i % 2:
                answer = client.query("SYST:ERR:COUN?")
                ok = answer == "0"
            else:
                answer = client.query("FREQ?")
                ok = answer.isdigit() and 100_000_000 <= int(answer) <= 500_000_000
            if not ok:
                failures.append(answer)
                return

    askers = [clients(server) for _ in range(16)]
    tones = threading.Thread(target=set_tones)
    tones.start()
    threads = [threading.Thread(target=ask, args=(client, 1000)) for client in askers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=120)
    stop.set()
    tones.join(timeout=TIMEOUT_S)
    assert failures == []
    assert len(server.tones()) > 0


def test_unplugged_instrument_gives_hardware_errors_to_its_client_only(start_server):
    # With a saved image no frame is read; the fifth frame's write fails.
    server = start_server(env={"VARNEL_SIM_FAULT": "unplug-after=4"})
    setter, other = Client(server), Client(server)
    for mhz in (100, 200, 300, 400):
        setter.send(f"FREQ {mhz} MHZ")
    assert setter.query("*OPC?") == "1"
    assert [count for count, _ in server.tones()] == [10_000_000, 20_000_000]
    assert setter.query("SYST:ERR?").startswith('-241,"Hardware missing;the instrument did not '
                                                'take the tone of 300000000 Hz')
    # The link is lost: the next tone is refused without being tried.
    assert setter.query("SYST:ERR?").startswith('-241,"Hardware missing;the instrument VSIM0001 '
                                                'is away')
    assert setter.query("FREQ?") == "300000000", "the tone set, though it never went out"
    assert setter.query("TONE:FREQ?") == "200000000", "the frequency the instrument last got"
    assert other.query("SYST:ERR:COUN?") == "0"
    assert other.query("*IDN?").startswith("Orvanta")
    setter.close()
    other.close()


def answers_after_shutting_the_sending_side(server, data):
    """Sends `data`, shuts the socket's write side (as `nc -N` does), and reads until the server
    closes: every line it answered."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT_S) as raw:
        raw.sendall(data)
        raw.shutdown(socket.SHUT_WR)
        received = b""
        while chunk := raw.recv(4096):
            received += chunk
    return received.decode().splitlines()


@pytest.mark.parametrize("data, expected", [
    (b"*IDN?\n", ["Orvanta,Varnel,"]),
    (b"FREQ 7 MHZ;*OPC?\n", ["1"]),
    (b"LIST:FREQ 10MHZ,20MHZ;DWEL 0.1;:FREQ:MODE LIST;:INIT;*OPC?\nTONE:FREQ?\n",
     ["1", "20000000"]),
    (b"SYST:ERR:COUN?\n*OPC?", ["0", "1"]),  # the end of the input ends the last message
])
def test_a_client_that_shuts_its_sending_side_gets_every_answer(server, data, expected):
    answers = answers_after_shutting_the_sending_side(server, data)
    assert len(answers) == len(expected), answers
    assert all(answer.startswith(start) for answer, start in zip(answers, expected)), answers
    server.wait_for_log("disconnected")


def test_idle_connections_are_closed_and_free_their_place(start_server):
    server = start_server("--max-clients", "1", "--idle-timeout", "1")
    idle = Client(server)
    assert idle.query("*OPC?") == "1"
    assert idle.closed_by_server()
    server.wait_for_log("closed: idle for 1 s (--idle-timeout)")
    idle.close()
    later = Client(server)
    assert later.query("*OPC?") == "1", "the idle connection's place is free"
    later.close()


def test_a_client_waiting_for_a_sweep_is_not_idle(start_server):
    server = start_server("--idle-timeout", "1")
    client = Client(server)
    client.send("LIST:FREQ 10MHZ,20MHZ,30MHZ;DWEL 1;:FREQ:MODE LIST;:INIT")
    assert client.query("*OPC?") == "1", "answered after the sweep's 3 s"
    assert client.query("*IDN?").startswith("Orvanta")
    assert "idle" not in server.log()
    client.close()


def test_sigint_ends_the_server_with_status_0(start_server):
    server = start_server()
    client = Client(server)
    assert client.query("*OPC?") == "1"
    assert server.stop(signal.SIGINT) == 0
    assert client.closed_by_server()
    assert "stopping on signal 2" in server.log()
    client.close()
