"""The level path over SCPI: OUTPut, POWer:OFFSet and the flatness correction, judged by the
attenuator codes in the instrument's frame log, and level steps at a fixed frequency that send
the attenuator frame alone."""
import pytest

from test_faults import Client
from test_pyvisa import next_error, planned_code

MHZ = 100_000  # 10 Hz steps in one MHz


def last_tone(server):
    return server.tones()[-1]


def attenuator_frames_after(server, count):
    return [f.kind for f in server.frames()[count:]]


def test_output_off_holds_the_lowest_level_and_on_restores_the_tone(instrument, server):
    instrument.write("FREQ 1 GHZ;:POW MIN;*OPC?")
    instrument.read()
    lowest_code = last_tone(server)[1]
    instrument.write("POW -10;*OPC?")
    instrument.read()
    tone_code = last_tone(server)[1]
    assert tone_code != lowest_code
    frames_before = len(server.frames())

    assert instrument.query("OUTP OFF;*OPC?;:OUTP?") == "1;0"
    assert last_tone(server) == (1000 * MHZ, lowest_code)
    assert attenuator_frames_after(server, frames_before) == ["ATTN"], "frequency unchanged"
    assert instrument.query("POW?;:FREQ?") == "-10;1000000000", "the setting is kept"

    assert instrument.query(":OUTPUT ON;*OPC?;:OUTP:STAT?") == "1;1"
    assert last_tone(server) == (1000 * MHZ, tone_code)


def test_tone_commands_while_off_change_the_setting_and_keep_the_attenuator_lowest(
        instrument, server):
    instrument.write("FREQ 2 GHZ;:POW MIN;*OPC?")
    instrument.read()
    lowest_code_at_2_ghz = last_tone(server)[1]
    instrument.write("FREQ 1 GHZ;:POW -10;:OUTP OFF;:FREQ 2 GHZ;:POW -12;*OPC?")
    instrument.read()
    assert last_tone(server) == (2000 * MHZ, lowest_code_at_2_ghz), "the frequency went out"
    assert instrument.query("FREQ?;:POW?;:OUTP?") == "2000000000;-12;0"
    instrument.write("OUTP 1;*OPC?")
    instrument.read()
    instrument.write("OUTP ON;:POW -12;*OPC?")  # the same tone once more, output on all along
    instrument.read()
    assert server.tones()[-2] == server.tones()[-1], "ON sets the tone as set while OFF"


def test_first_off_on_each_connection_notes_that_it_mutes_by_the_attenuator(server):
    first, second = Client(server), Client(server)
    assert first.query("OUTP OFF;*OPC?") == "1"
    note = first.query("SYST:ERR?")
    assert note.startswith('202,"Output off by the attenuator only;OUTP OFF mutes by the '
                           'attenuator'), note
    assert "synthesiser stays on" in note
    assert first.query("*ESR?") == "0", "a warning is no error"
    assert first.query("OUTP ON;:OUTP 0;*OPC?;:SYST:ERR?") == '1;0,"No error"', "once"
    assert second.query("OUTP 0;*OPC?;:SYST:ERR?").startswith(
        '1;202,"Output off by the attenuator only;OUTP')
    first.close()
    second.close()


def test_offset_is_included_in_the_level_set_and_read(instrument, server, tmp_path):
    asked_code = planned_code(tmp_path, 1000, -13)
    assert asked_code != planned_code(tmp_path, 1000, -10)
    instrument.write("FREQ 1 GHZ;:POW:OFFS 3;:POW -10;*OPC?")
    instrument.read()
    assert last_tone(server) == (1000 * MHZ, asked_code), "the instrument is asked for -13"
    assert instrument.query("POW?;:POW:OFFS?") == "-10;3"
    assert abs(float(instrument.query("TONE:LEV?")) + 13) <= 0.5, "the instrument's own level"
    tones = len(server.tones())
    assert instrument.query("POW:OFFS 5;*OPC?;:POW?") == "1;-8", "the output stays as it is"
    assert len(server.tones()) == tones
    # The level range moves with the offset.
    top_with_offset = float(instrument.query("POW? MAX"))
    instrument.write("POW:OFFS 0")
    assert top_with_offset == pytest.approx(float(instrument.query("POW? MAX")) + 5, abs=0.005)


def test_flatness_is_interpolated_between_two_points(instrument, server, tmp_path):
    # 2 dB at 200 MHz, half way between 0 dB at 100 MHz and 4 dB at 300 MHz: -12 asks for -10.
    asked_code = planned_code(tmp_path, 200, -10)
    assert asked_code != planned_code(tmp_path, 200, -12)
    instrument.write("CORR:FLAT:PAIR 100 MHZ,0;PAIR 300e6,4 DB;:CORR:FLAT:POIN?")
    assert instrument.read() == "2"
    instrument.write("FREQ 200 MHZ;:POW -12;:CORR ON;*OPC?")
    instrument.read()
    assert last_tone(server) == (200 * MHZ, asked_code)
    assert instrument.query("POW?;:CORR?") == "-12;1"
    assert instrument.query("CORR OFF;*OPC?;:CORR:STAT?") == "1;0"
    assert last_tone(server) == (200 * MHZ, planned_code(tmp_path, 200, -12)), "off: no flatness"
    instrument.write("CORR:FLAT:PRES;:CORR:FLAT:POIN?")
    assert instrument.read() == "0"
    assert next_error(instrument) == '0,"No error"'


def test_flatness_point_refusals(instrument):
    for written, start in (("CORR:FLAT:PAIR 100 MHZ", '-109,"Missing parameter;'),
                           ("CORR:FLAT:PAIR 5 GHZ,1", '-222,"Data out of range;the point\'s '
                                                      'frequency: 5 GHZ lies outside 0 to '),
                           ("CORR:FLAT:PAIR 1 GHZ,101", '-222,"Data out of range;')):
        instrument.write(written)
        assert next_error(instrument).startswith(start), written
    assert instrument.query("CORR:FLAT:POIN?") == "0"


def test_flatness_table_reads_back_in_frequency_order(instrument):
    instrument.write("CORR:FLAT:PAIR 1 GHZ,-1.5;PAIR 100 MHZ,2")
    assert instrument.query("CORR:FLAT:PAIR?") == "100000000,2,1000000000,-1.5"
    assert instrument.query("CORR:FLAT:FREQ?;AMPL?") == "100000000,1000000000;2,-1.5"
    assert next_error(instrument) == '0,"No error"'


def test_an_amplitude_list_at_a_fixed_frequency_sends_only_attenuator_frames(instrument, server):
    assert instrument.query("FREQ 1 GHZ;*OPC?") == "1"
    before = len(server.frames())
    instrument.write("LIST:POW -10,-12,-14,-16;DWEL 0;:POW:MODE LIST;:INIT")
    assert instrument.query("*OPC?") == "1"
    list_frames = server.frames()[before:]
    assert [f.kind for f in list_frames] == ["ATTN"] * 4
    assert len({f.value for f in list_frames}) == 4, "each level its own code"
    # At no dwell the level steps follow at the pace of the link: 5 ms after each write.
    times = [f.microseconds for f in list_frames]
    assert all(later - earlier >= 5000 for earlier, later in zip(times, times[1:])), times


def test_a_sweep_applies_the_correction_it_started_with(instrument, server, tmp_path):
    instrument.write("POW:OFFS -2;:LIST:FREQ 100 MHZ,200 MHZ;POW -12;DWEL 0;:FREQ:MODE LIST")
    instrument.write("INIT;*WAI")
    assert instrument.query("*OPC?") == "1"
    assert server.tones()[-2:] == [(100 * MHZ, planned_code(tmp_path, 100, -10)),
                                   (200 * MHZ, planned_code(tmp_path, 200, -10))]


def test_a_level_beyond_the_calibration_is_reachable_through_the_offset(instrument):
    instrument.write("FREQ 1 GHZ;*OPC?")
    instrument.read()
    top = float(instrument.query("POW? MAX"))
    instrument.write(f"POW:OFFS 10;:POW {top + 5};*OPC?")
    assert instrument.read() == "1"
    assert instrument.query("SYST:ERR:COUN?;:STAT:QUES:COND?") == "0;0", "asked 5 dB below the top"
    assert abs(float(instrument.query("TONE:LEV?")) - (top - 5)) <= 0.5
    instrument.write("POW:OFFS 0;:POW?")
    assert float(instrument.read()) == pytest.approx(top - 5), "the output stayed as it was"


@pytest.mark.parametrize("message", [
    "FREQ 1 GHZ;POW -12 DBM;:OUTP ON",
    # A refused command at its end leaves the changes before it to go out all the same.
    "FREQ 1 GHZ;POW -12 DBM;:POW 99",
])
def test_a_messages_tone_changes_go_out_once_at_its_end(instrument, server, tmp_path, message):
    instrument.write("FREQ 500 MHZ;:POW -10;*OPC?")
    instrument.read()
    frames_before = len(server.frames())
    instrument.write(message + ";*OPC?")
    instrument.read()
    assert attenuator_frames_after(server, frames_before) == ["FREQ", "ATTN"], \
        "one tone: the frequency frame and one attenuator frame"
    assert last_tone(server) == (1000 * MHZ, planned_code(tmp_path, 1000, -12))
    while not next_error(instrument).startswith("0,"):
        pass
