"""The control connection's device clear: the way out for a raw-socket client whose *OPC? waits
on an endless list, as bench generators give it; other clients go on undisturbed."""
import select
import socket

import pytest

from scpi_client import TIMEOUT_S, Client

ENDLESS_LIST = "FREQ:MODE LIST;:LIST:FREQ 100e6,200e6;:LIST:DWEL 0.05;:LIST:COUN INF"
UNDEFINED = '-113,"Undefined header;the control connection takes DCL only"'
SHORT_WAIT_S = 0.5


class Control:
    """A control connection: a line out, a line back."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S)
        self.reader = self.socket.makefile("rb")

    def command(self, line):
        self.socket.sendall(line.encode() + b"\n")
        return self.reader.readline().decode().rstrip("\n")

    def closed_by_server(self):
        try:
            return self.socket.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.reader.close()
        self.socket.close()


@pytest.fixture
def clients(server):
    opened = []

    def connect():
        opened.append(Client(server))
        return opened[-1]

    yield connect
    for client in opened:
        client.close()


def control_port(client):
    return int(client.query("SYST:COMM:TCP:CONT?"))


def nothing_to_read(client):
    """No answer arrives within a short wait (the reader has buffered none either)."""
    readable, _, _ = select.select([client.socket], [], [], SHORT_WAIT_S)
    client.socket.setblocking(False)  # a peek that looks at the buffer without waiting
    try:
        buffered = client.reader.peek(1)
    finally:
        client.socket.settimeout(TIMEOUT_S)
    return not readable and not buffered


def start_endless_list(client):
    assert client.query(ENDLESS_LIST + ";:INIT;:STAT:OPER:COND?") == "8"


def test_dcl_frees_a_client_whose_opc_query_waits_on_an_endless_list(clients):
    client = clients()
    port = control_port(client)
    start_endless_list(client)
    client.send("*OPC?")
    assert nothing_to_read(client), "the list runs until ABORt"
    client.send("ABOR")  # waits behind the *OPC?: the trap
    control = Control(port)
    try:
        assert control.command("DCL") == "DCL"
    finally:
        control.close()
    # The ABORt that had arrived was dropped with the rest: the list still runs.
    assert client.query("*IDN?").startswith("Orvanta,Varnel,")
    assert client.query("STAT:OPER:COND?") == "8"
    assert client.query("ABOR;*IDN?").startswith("Orvanta,Varnel,"), "its own answer, no stale 1"
    assert client.query("*OPC?;STAT:OPER:COND?") == "1;0"
    assert nothing_to_read(client)


def test_a_dcl_leaves_the_other_clients_alone(clients):
    first, other = clients(), clients()
    port = control_port(first)
    assert control_port(other) != port, "each data connection has its own"
    start_endless_list(first)
    other.send("BOGUS")
    other.send("*OPC?")
    other.send(b"*IDN")  # a message half sent
    control = Control(port)
    try:
        assert control.command("DCL") == "DCL"
    finally:
        control.close()
    assert first.query("ABOR;*OPC?") == "1"
    assert other.read_line() == "1", "its wait goes on until the list ends"
    other.send("?")
    assert other.read_line().startswith("Orvanta,Varnel,")
    assert other.query("SYST:ERR:COUN?") == "1"


def test_the_control_connection_takes_dcl_only_one_at_a_time_until_its_data_connection_ends(
        clients):
    client = clients()
    port = control_port(client)
    assert control_port(client) == port, "asked again, the same port"
    control = Control(port)
    second = Control(port)
    try:
        assert second.closed_by_server(), "one control connection at a time"
        assert control.command("*IDN?") == UNDEFINED
        assert control.command("dcl") == "DCL"
        assert client.query("*IDN?").startswith("Orvanta,Varnel,")
        client.close()
        assert control.closed_by_server(), "closed with its data connection"
        with pytest.raises(ConnectionRefusedError):
            Control(port)
    finally:
        control.close()
        second.close()
