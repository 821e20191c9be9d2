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


WHOLE_SLOT_2 = b"[slot 2]\nfrequency_hz = 200000000\nlevel_dbm = -15\n"

DAMAGED = [
    # One slot damaged, the next one whole: a value is refused as its command refuses it.
    (b"[slot 1]\nfrequency_hz = 1x\n" + WHOLE_SLOT_2,
     "slot 1 of {file} is damaged (frequency_hz: Invalid suffix: 'x' is not a unit of this value"),
    (b"[slot 1]\nfrequency_hz = 5 GHZ\n" + WHOLE_SLOT_2,
     "slot 1 of {file} is damaged (frequency_hz: Data out of range: 5 GHZ lies outside 0 to "
     "4414999990 HZ"),
    (b"[slot 1]\nflatness_frequencies_hz = 2e8,1e8\nflatness_corrections_db = 1,2\n" +
     WHOLE_SLOT_2,
     "slot 1 of {file} is damaged (the flatness table's frequencies do not ascend"),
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
    if WHOLE_SLOT_2 in content:
        assert client.query("*RCL 2;*OPC?;:FREQ?;:POW?") == "1;200000000;-15"
        server.wait_for_tones(1)
        assert [count for count, _ in server.tones()] == [20_000_000]
    client.close()


def write_states(state_home, text):
    file = states_file(state_home)
    file.parent.mkdir(parents=True)
    file.write_text(text)
    return file


def test_a_slot_is_read_as_its_commands_read_values(start_with_states, state_home):
    write_states(state_home, "[slot 3]\nfrequency_hz = 1.5 GHZ\nlevel_dbm = -5 dBm\n"
                             "sweep_start_dbm = -20.5\nflatness_frequencies_hz = 1e8,2e8\n"
                             "flatness_corrections_db = 1,2.5\n")
    client = Client(start_with_states())
    assert client.query("*RCL 3;*OPC?;:FREQ?;POW?;:POW:STAR?;:CORR:FLAT:PAIR?") == \
        "1;1500000000;-5;-20.5;100000000,1,200000000,2.5"
    assert errors(client) == []
    client.close()


def test_a_flatness_table_of_unequal_lists_is_refused_and_the_table_stays_usable(
        start_with_states, state_home):
    file = write_states(state_home, "[slot 1]\nfrequency_hz = 1 GHZ\n"
                                    "flatness_frequencies_hz = 100000000,200000000\n"
                                    "flatness_corrections_db = 1\n")
    server = start_with_states()
    client = Client(server)
    client.send("*RCL 1")
    assert errors(client) == [
        f'-250,"Mass storage error;slot 1 of {file} is damaged (the flatness table\'s '
        'frequencies (2) and corrections (1) differ in number); *SAV 1 replaces it"']
    assert client.query("FREQ?;:CORR:FLAT:POIN?") == "500000000;0", "nothing recalled"
    # A table taken in half would be read past its end by the next point added.
    assert client.query("CORR:FLAT:PAIR 1 GHZ,1;:CORR:FLAT:PAIR?") == "1000000000,1"
    assert errors(client) == []
    assert client.query("*IDN?").startswith("Orvanta,Varnel,")
    client.close()
