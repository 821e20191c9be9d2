"""The instrument unplugged and plugged in again under `varnel serve` (the virtual instrument's
unplug-after=N,replug-after-ms=M): the connection whose tone failed gets -241, every connection
sees the link-lost bit while the instrument is away and keeps its queries answered, commands that
need the instrument are refused, and once it is back the tone set (FREQ?, POW?) goes out again, not
the last one that went out, and the bit is cleared. Loopback only, bounded in count and time."""
import pytest

from scpi_client import Client
from test_pyvisa import planned_code

LINK_LOST = 512  # questionable status bit 9
AWAY_MS = 2500  # long enough for the assertions made while it is away
CALIBRATION_READS = 1024  # the frames of one read of the calibration memory


def unplugging_server(start_server, tones_before, image=True):
    """A server whose instrument takes `tones_before` tones (after its calibration read, without
    --image), fails the next write, and comes back AWAY_MS later; after each return the same."""
    frames = 2 * tones_before + (0 if image else CALIBRATION_READS)
    fault = f"unplug-after={frames},replug-after-ms={AWAY_MS}"
    return start_server(env={"VARNEL_SIM_FAULT": fault}, image=image)


def tones_after_reads(server):
    """Whether the frames hold a calibration read after the first tone."""
    kinds = [frame.kind for frame in server.frames()]
    first_tone = kinds.index("FREQ")
    return "READ" in kinds[first_tone:]


def check_away(client, tone_set_hz):
    """While the instrument is away: the bit, the queries, and the refusals."""
    assert int(client.query("STAT:QUES:COND?")) & LINK_LOST
    assert client.query("*IDN?").startswith("Orvanta,Varnel,VSIM0001,")
    assert client.query("FREQ?") == str(tone_set_hz), "the tone set, whether it went out or not"
    assert client.query("TONE:FREQ?") == "200000000", "the tone that last reached the instrument"
    assert client.query("*TST?") == "1", "the link fails"
    for command in ("FREQ 400 MHZ", "POW -20", "*RST", "INIT", "INIT:CONT ON"):
        client.send(command)
        error = client.query("SYST:ERR?")
        assert error.startswith('-241,"Hardware missing;the instrument VSIM0001 is away'), command
    assert client.query("INIT:CONT?") == "0"
    assert client.query("SYST:ERR:COUN?") == "0"


def check_back(server, client, tone_set_hz):
    """Once the instrument is back: the bit cleared, the tone set sent again, tones taken."""
    server.wait_for_log("VSIM0001 is back")
    assert f"the tone of {tone_set_hz} Hz at -10 dBm set again" in server.log()
    assert int(client.query("STAT:QUES:COND?")) & LINK_LOST == 0
    assert int(client.query("STAT:QUES?")) & LINK_LOST, "the loss latched in the event register"
    assert server.tones()[-1][0] == tone_set_hz // 10, "the tone set, sent again"
    assert client.query("TONE:FREQ?") == str(tone_set_hz)
    assert client.query("FREQ 450 MHZ;*OPC?") == "1"
    assert client.query("SYST:ERR:COUN?") == "0"
    assert server.tones()[-1][0] == 45_000_000
    log = server.log()
    assert log.count("was lost at the tone") == 1 and log.count("is back (") == 1, log


def test_a_tone_that_finds_the_instrument_gone_is_refused_until_it_is_back(start_server,
                                                                           tmp_path):
    server = unplugging_server(start_server, tones_before=2)
    setter, other = Client(server), Client(server)
    for mhz in (100, 200, 300):
        assert setter.query(f"FREQ {mhz} MHZ;*OPC?") == "1"
    assert setter.query("SYST:ERR?").startswith(
        '-241,"Hardware missing;the instrument did not take the tone of 300000000 Hz at -10 dBm: '
        'the USB link was lost')
    assert setter.query("SYST:ERR:COUN?") == "0"
    assert other.query("SYST:ERR:COUN?") == "0", "only the connection that set the tone"
    server.wait_for_log("the USB link to the instrument VSIM0001 was lost at the tone of "
                        "300000000 Hz at -10 dBm")
    check_away(other, 300_000_000)
    check_away(setter, 300_000_000)
    assert [count for count, _ in server.tones()] == [10_000_000, 20_000_000]
    check_back(server, other, 300_000_000)
    assert server.tones()[2] == (30_000_000, planned_code(tmp_path, 300, -10)), \
        "the tone that found the instrument gone goes out in full on its return"
    assert int(setter.query("STAT:QUES:COND?")) & LINK_LOST == 0
    for client in (setter, other):
        client.close()


def test_a_tone_set_while_the_instrument_goes_is_the_one_it_gets_back(start_server, tmp_path):
    server = unplugging_server(start_server, tones_before=2)
    client = Client(server)
    for mhz in (100, 200):
        assert client.query(f"FREQ {mhz} MHZ;*OPC?") == "1"
    assert client.query("FREQ 2 GHZ;:POW -15;*OPC?") == "1"
    assert client.query("SYST:ERR?").startswith('-241,"Hardware missing;the instrument did not '
                                                'take the tone of 2000000000 Hz at -15 dBm')
    assert client.query("FREQ?;POW?;:TONE:FREQ?") == "2000000000;-15;200000000"
    server.wait_for_log("the tone of 2000000000 Hz at -15 dBm set again")
    assert server.tones()[-1] == (200_000_000, planned_code(tmp_path, 2000, -15))
    assert client.query("TONE:FREQ?") == "2000000000"
    client.close()


@pytest.mark.parametrize("start", ["INIT", "INIT:CONT ON"])
def test_a_sweep_that_loses_the_instrument_stops_and_its_start_is_refused(start_server, start):
    server = unplugging_server(start_server, tones_before=2)
    sweeper, other = Client(server), Client(server)
    sweeper.send("LIST:FREQ 100MHZ,200MHZ,300MHZ,350MHZ;DWEL 0.05;:FREQ:MODE LIST;:" + start)
    server.wait_for_log("was lost at the tone of 300000000 Hz")
    assert sweeper.query("*OPC?") == "1", "no sweep runs"
    assert sweeper.query("STAT:OPER:COND?") == "0"
    assert sweeper.query("SYST:ERR?").startswith(
        '-241,"Hardware missing;the sweep stopped: the instrument did not take the tone of '
        '300000000 Hz at -10 dBm (USB link lost)')
    # The sweep's points were never the tone set: the CW tone of *RST is.
    check_away(other, 500_000_000)
    check_back(server, sweeper, 500_000_000)
    assert sweeper.query("INIT:CONT?") == "0", "continuous mode ended with the loss"
    for client in (sweeper, other):
        client.close()


@pytest.mark.parametrize("image, read_again", [(True, False), (False, True)])
def test_the_calibration_is_read_again_unless_the_saved_image_stays(start_server, image,
                                                                    read_again):
    server = unplugging_server(start_server, tones_before=2, image=image)
    client = Client(server)
    for mhz in (100, 200, 300):
        assert client.query(f"FREQ {mhz} MHZ;*OPC?") == "1"
    server.wait_for_log("VSIM0001 is back")
    assert tones_after_reads(server) == read_again
    expected = "calibration read again" if read_again else "saved calibration image kept"
    assert expected in server.log()
    assert int(client.query("STAT:QUES:COND?")) & LINK_LOST == 0
    assert server.tones()[-1][0] == 30_000_000, "the tone set, which found the instrument gone"
    client.close()


def test_self_test_reads_one_word_and_sets_no_tone(start_server):
    # The fresh server has sent nothing; its first write is the self test's read, the second fails.
    server = start_server(env={"VARNEL_SIM_FAULT": "unplug-after=1"})
    client = Client(server)
    assert client.query("*TST?") == "0"
    assert [frame.words for frame in server.frames()] == [["READ", "0"]], "no tone went out"
    assert client.query("*TST?") == "1", "the instrument is unplugged: the link bit"
    server.wait_for_log("was lost at *TST?'s read of the calibration memory")
    assert client.query("STAT:QUES:COND?;*TST?;:SYST:ERR:COUN?") == f"{LINK_LOST};1;0"
    assert server.tones() == []
    client.close()


def test_refusals_while_away_add_no_log_line_to_the_loss_and_the_return(start_server):
    server = unplugging_server(start_server, tones_before=1)
    client = Client(server)
    for mhz in (100, 200):
        assert client.query(f"FREQ {mhz} MHZ;*OPC?") == "1"
    server.wait_for_log("was lost at the tone of 200000000 Hz")
    assert client.query("SYST:ERR?").startswith('-241,"Hardware missing;the instrument did not')
    for _ in range(20):
        assert client.query("FREQ 300 MHZ;:SYST:ERR?").startswith('-241,"Hardware missing;')
    assert client.query("FREQ:STAR -1;:SYST:ERR?").startswith("-222,"), "others are logged"
    server.wait_for_log("VSIM0001 is back")
    lines = server.log().splitlines()
    lost = next(i for i, line in enumerate(lines) if "was lost at the tone" in line)
    back = next(i for i, line in enumerate(lines) if " is back (" in line)
    between = lines[lost + 1:back]
    assert len(between) == 1 and '-222,"Data out of range;' in between[0], lines
    assert not any("-241" in line for line in lines), lines
    client.close()
