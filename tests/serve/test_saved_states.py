"""*SAV and *RCL against real `varnel serve` processes on the virtual instrument: a state saved by
one server is recalled by the next, its tone judged in the frame log; empty slots, *RST and
damaged files. Every server keeps its states under the test's own XDG_STATE_HOME."""
import pytest

from scpi_client import Client

SERIAL = "VSIM0001"  # the virtual instrument's


@pytest.fixture
def state_home(tmp_path):
    return tmp_path / "state"


@pytest.fixture
def start_with_states(start_server, state_home):
    """Starts servers that share one state folder, as restarts of one service do."""
    return lambda: start_server(env={"XDG_STATE_HOME": str(state_home)})


def states_file(state_home):
    return state_home / "varnel" / f"saved-states-{SERIAL}.txt"


def errors(client):
    """SYST:ERR? until it answers 0."""
    found = []
    while not (error := client.query("SYST:ERR?")).startswith("0,"):
        found.append(error)
    return found


def test_a_saved_state_outlives_the_server_and_its_recall_sets_the_tone(start_with_states,
                                                                        state_home):
    first = start_with_states()
    client = Client(first)
    assert client.query("FREQ 123.45 MHZ;:POW -12.5;:FREQ:MODE SWE;:FREQ:STAR 200 MHZ;"
                        ":LIST:POW -3,-4;:SWE:DWEL 40 MS;*SAV 4;*OPC?") == "1"
    assert errors(client) == []
    saved_tone = first.tones()[-1]
    client.close()
    assert first.stop() == 0
    text = states_file(state_home).read_text()
    assert "[slot 4]\nfrequency_hz = 123450000\nlevel_dbm = -12.5\n" in text, text

    second = start_with_states()
    client = Client(second)
    assert second.tones() == [], "a start sets no tone"
    assert client.query("*RCL 4;*OPC?;:FREQ?;:POW?;:FREQ:MODE?;:FREQ:STAR?;:LIST:POW?;"
                        ":SWE:DWEL?") == "1;123450000;-12.5;SWE;200000000;-3,-4;0.04"
    assert errors(client) == []
    second.wait_for_tones(1)
    assert second.tones() == [saved_tone], "the recalled tone went out as it was set"
    client.close()


def test_recalling_an_empty_slot_names_it_and_sets_nothing(server):
    client = Client(server)
    client.send("*RCL 6")
    assert errors(client) == [
        '-221,"Settings conflict;slot 6 holds no saved state (*SAV 6 saves the present one there)"']
    assert server.tones() == []
    client.close()


def test_reset_restores_the_defaults_and_keeps_the_saved_states(start_with_states, state_home):
    server = start_with_states()
    client = Client(server)
    defaults = client.query("FREQ?;:POW?;:FREQ:MODE?;:POW:STAR?;:SWE:DWEL?")
    assert client.query("FREQ 1 GHZ;:POW -7;:FREQ:MODE LIST;:POW:STAR -20;:SWE:DWEL 50 MS;"
                        "*SAV 2;*RST;*OPC?") == "1"
    assert client.query("FREQ?;:POW?;:FREQ:MODE?;:POW:STAR?;:SWE:DWEL?") == defaults
    saved = states_file(state_home).read_text()
    assert client.query("*RCL 2;*OPC?;:FREQ?;:POW?;:FREQ:MODE?;:POW:STAR?;:SWE:DWEL?") == \
        "1;1000000000;-7;LIST;-20;0.05"
    assert errors(client) == []
    assert states_file(state_home).read_text() == saved, "neither *RST nor *RCL wrote the file"
    client.close()


DAMAGED = [
    # One slot damaged, the next one whole.
    (b"[slot 1]\nfrequency_hz = 1x\n[slot 2]\nfrequency_hz = 200000000\nlevel_dbm = -15\n",
     "slot 1 of {file} is damaged (frequency_hz: '1x' is not a frequency"),
    # Bytes of no text at all: no slot can be trusted.
    (bytes(range(256)) * 4,
     "slot 1 is not in {file}, which is damaged: its line 1, "),
]


@pytest.mark.parametrize("content, why", DAMAGED)
def test_a_damaged_file_is_reported_and_the_server_serves_on(start_with_states, state_home,
                                                             content, why):
    file = states_file(state_home)
    file.parent.mkdir(parents=True)
    file.write_bytes(content)
    server = start_with_states()
    assert "varnel serve: warning: " in server.log() and str(file) in server.log()
    client = Client(server)
    client.send("*RCL 1")
    reported = errors(client)
    assert len(reported) == 1 and reported[0].startswith(
        '-250,"Mass storage error;' + why.format(file=file)), reported
    assert server.tones() == []
    if content.startswith(b"[slot 1]"):
        assert client.query("*RCL 2;*OPC?;:FREQ?;:POW?") == "1;200000000;-15"
        server.wait_for_tones(1)
        assert [count for count, _ in server.tones()] == [20_000_000]
    client.close()
