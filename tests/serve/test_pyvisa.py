"""What a lab script sees through PyVISA, checked against every tone in the instrument's log."""
import csv
import io
import pathlib
import re
import subprocess

import pytest

from conftest import CALIBRATION_BIN, TOOL
from test_faults import Client


def planned_code(tmp_path, mhz, dbm):
    """The attenuator code `varnel plan` predicts for a tone it can pass without rounding."""
    plan = tmp_path / "plan.csv"
    plan.write_text(f"MHz;dBm\n{mhz};{dbm}\n")
    run = subprocess.run([TOOL, "plan", str(plan), "--image", CALIBRATION_BIN, "--csv"],
                         capture_output=True, text=True, check=True)
    return int(next(csv.DictReader(io.StringIO(run.stdout)))["code"])


def next_error(instrument):
    return instrument.query("SYST:ERR?")


def test_identifies_with_maker_model_serial_and_version(instrument):
    version = subprocess.run([TOOL, "--version"], capture_output=True, text=True).stdout.split()[-1]
    assert instrument.query("*IDN?") == f"Orvanta,Varnel,VSIM0001,{version}"
    assert instrument.query("*TST?;:SYST:VERS?") == "0;1999.0"


def test_headers_with_the_suffix_generic_drivers_send(instrument):
    instrument.write("SOUR1:FREQ1 123 MHZ;:OUTP1 ON")
    assert instrument.query("SOUR1:FREQ?;:OUTP1?") == "123000000;1"
    instrument.write("SOUR2:FREQ 1 GHZ")
    assert next_error(instrument) == '-114,"Header suffix out of range;SOUR2:FREQ"'
    assert instrument.query("FREQ?") == "123000000"


# What is written, the frequency the instrument must get in Hz, and the level in dBm.
TONES = [
    ("FREQ 100 MHZ;POW -20", 100_000_000, -20.0),
    ("SOUR:FREQ:CW 2400.00001MHz;:SOUR:POW:LEV:IMM:AMPL -5 DBM", 2_400_000_010, -5.0),
    ("frequency:fixed 1.5 GHz;:power -7.25", 1_500_000_000, -7.25),
    ("FREQ 10 kHz;POW -12.5DBM", 10_000, -12.5),
    ("FREQ 4414.999994MHZ", 4_414_999_990, -12.5),
    ("FREQ MIN", 0, -12.5),
    ("FREQ 123.456786 MHZ", 123_456_790, -12.5),
    ("FREQ MAX", 4_414_999_990, -12.5),
]


def test_tones_go_out_exactly_as_set_and_queried(instrument, server):
    for written, hz, dbm in TONES:
        instrument.write(written)
        assert instrument.query("FREQ?;POW?") == f"{hz};{dbm:g}", written
        code = int(instrument.query("TONE:CODE?"))
        predicted = float(instrument.query("TONE:LEV?"))
        assert server.tones()[-1] == (hz // 10, code), written
        assert -40.0 < predicted < 20.0, written
    assert next_error(instrument) == '0,"No error"'


@pytest.mark.parametrize("mhz, dbm", [(100, -20), (2400, -5), (10, 0), (1000, -20)])
def test_code_is_the_one_the_plan_predicts_for_the_same_tone(instrument, server, tmp_path, mhz, dbm):
    instrument.write(f"FREQ {mhz} MHZ;POW {dbm}")
    assert instrument.query("*OPC?") == "1"
    assert server.tones()[-1] == (mhz * 100_000, planned_code(tmp_path, mhz, dbm))


def test_ten_hz_steps_at_2400_mhz_are_ten_hz_apart(instrument, server):
    for offset in range(5):
        instrument.write(f"FREQ {2_400_000_000 + 10 * offset}")
    instrument.query("*OPC?")
    counts = [count for count, _ in server.tones()]
    assert counts == [240_000_000 + offset for offset in range(5)]


def test_fractional_levels_choose_their_own_codes(instrument, server):
    instrument.write("FREQ 2400 MHZ")
    codes = set()
    for tenth in range(0, 20):
        instrument.write(f"POW {-10 - tenth / 10}")
        codes.add(int(instrument.query("TONE:CODE?")))
    assert len(codes) > 1, "a level between whole dBm changes nothing"


def test_level_range_follows_the_calibration(instrument):
    lowest = float(instrument.query("POW? MIN"))
    highest = float(instrument.query("POW? MAX"))
    assert lowest < highest
    instrument.write("POW MAX")
    assert float(instrument.query("POW?")) == highest
    instrument.write(f"POW {highest + 1}")
    assert next_error(instrument).startswith("-222,")
    assert float(instrument.query("POW?")) == highest


# Commands the instrument must refuse, the error each leaves, and no frame sent for any.
REFUSED = [
    ("FREQ -1", -222),
    ("FREQ 4415 MHZ", -222),
    ("FREQ 1e999", -222),
    ("POW NAN", -222),
    ("POW 100", -222),
    ("FREQ 1 DBM", -131),
    ("POW -10 V", -131),
    ("FREQ", -109),
    ("FREQ 1,2", -108),
    ("FREQ 'a'", -104),
    ("FREQ ON", -104),
    ("OUTP:MOD OFF", -113),
    ("FM:STAT ON", -113),
    ("FREQ:MODE SWEE", -224),
    ("AM:STAT ON", -113),
    ("*IDN", -113),
    ("*ESE 300", -222),
    ("FREQ ,", -102),
    ("FREQ 1 MHZ;POW", -109),
]


def test_refusals_are_errors_in_the_queue_and_send_nothing(instrument, server):
    instrument.write("FREQ 100 MHZ")
    instrument.query("*OPC?")
    before = server.tones()
    for written, number in REFUSED:
        instrument.write(written)
        error = next_error(instrument)
        assert int(error.split(",")[0]) == number, f"{written}: {error}"
    # The last one set its frequency before the missing level.
    assert server.tones()[:-1] == before and server.tones()[-1][0] == 100_000
    assert instrument.query("SYST:ERR:COUN?") == "0"


def test_status_byte_and_event_register_follow_errors(instrument):
    instrument.write("*CLS;*ESE 60")
    instrument.write("BOGUS")
    assert int(instrument.query("*STB?")) & 0b100100 == 0b100100  # error queue and event summary
    assert int(instrument.query("*ESR?")) == 32
    instrument.write("*CLS")
    assert instrument.query("*STB?;*ESR?") == "0;0"


def test_calibration_image_comes_as_a_definite_length_block(instrument):
    image = instrument.query_binary_values("CAL:DATA?", datatype="B", container=bytes)
    assert image == pathlib.Path(CALIBRATION_BIN).read_bytes()


def test_reset_sets_the_default_tone(instrument, server):
    instrument.write("FREQ 1 GHZ;POW -20")
    instrument.write("*RST")
    assert instrument.query("FREQ?;POW?") == "500000000;-10"
    assert server.tones()[-1][0] == 50_000_000


def short_header(pattern):
    """A header of the list in its shortest form: optional nodes left out, each node its capitals
    ("[SOURce:]LIST:FREQuency" -> "LIST:FREQ")."""
    required = re.sub(r"\[[^\]]*\]", "", pattern)
    return ":".join(re.match(r"\*?[A-Z]+", node).group(0) for node in required.split(":") if node)


def listed_queries(client):
    """Every query among the headers the server lists (SYSTem:HELP:HEADers?), in short form."""
    client.send("SYST:HELP:HEAD?")
    block = client.read_response()
    lines = block[2 + int(block[1]):].splitlines()
    return [short_header(line.removesuffix("?/qonly/")) for line in lines
            if not line.endswith("/nquery/")]


def test_every_listed_query_answers_once_after_a_reset(server):
    client = Client(server)
    assert client.query("*RST;*OPC?") == "1"
    queries = listed_queries(client)
    assert {"*IDN", "FREQ", "LIST:FREQ", "STAT:QUES:COND", "SYST:HELP:HEAD"} <= set(queries)
    for header in queries:
        client.send(header + "?")
        assert client.read_response() != "", header
    # A query that had answered twice, or not at all, would shift this answer.
    assert client.query("*IDN?").startswith("Orvanta,Varnel,")
    client.close()


def test_a_query_without_a_value_answers_not_a_number_and_says_why(instrument):
    instrument.write("*RST")
    assert instrument.query("FREQ?;:LIST:POW?;:POW?") == "500000000;9.91E+37;-10"
    assert next_error(instrument) == ('-221,"Settings conflict;LIST:POW holds no values '
                                      '(none were set since *RST)"')
    assert instrument.query("LIST:FREQ 1 MHZ;FREQ?") == "1000000"


# Answers given as the shortest text that reads back as the same number, frequencies in whole Hz.
CLEAN_ANSWERS = [
    ("FREQ? DEF", "500000000"),
    ("FREQ? MAX", "4414999990"),
    ("FREQ 1e-999;:FREQ?", "0"),
    ("FREQ:STEP MAX;:FREQ:STEP?", "4415000000"),
    ("LIST:FREQ 1e9,4414999990;:LIST:FREQ?", "1000000000,4414999990"),
    ("SWE:DWEL 0.1;:SWE:DWEL?", "0.1"),
]


@pytest.mark.parametrize("written, answer", CLEAN_ANSWERS)
def test_answers_are_clean_numbers(instrument, written, answer):
    assert instrument.query(written) == answer
    assert next_error(instrument) == '0,"No error"'


def test_levels_from_the_calibration_are_hundredths(instrument):
    hundredths = re.compile(r"-?\d+(\.\d{1,2})?")
    for mhz in (10, 100, 1000, 2400, 4400):
        instrument.write(f"FREQ {mhz} MHZ;*CLS")  # the level of before may be out of reach
        for written in ("POW? MIN", "POW? MAX", "POW MAX;:POW?", "TONE:LEV?"):
            answer = instrument.query(written)
            assert hundredths.fullmatch(answer), f"{written} at {mhz} MHz: {answer}"
        instrument.write("POW 100")
        error = next_error(instrument)
        assert re.fullmatch(r'-222,"Data out of range;100 lies outside -?\d+(\.\d{1,2})? to '
                            r'-?\d+(\.\d{1,2})? DBM"', error), error


# What an out-of-range number is refused with: the number as written, the range in whole units.
OUT_OF_RANGE = [
    ("FREQ -1", "-1 lies outside 0 to 4414999990 HZ"),
    ("FREQ 5 GHZ", "5 GHZ lies outside 0 to 4414999990 HZ"),
    ("FREQ 1e999", "1e999 lies outside 0 to 4414999990 HZ"),
    ("FREQ:STEP 1", "1 lies outside 10 to 4415000000 HZ"),
    ("POW:STEP 0.001", "0.001 lies outside 0.01 to 400 DB"),
    ("SWE:DWEL -1 MS", "-1 MS lies outside 0 to 4294967.295 S"),
    ("*ESE 256", "256 lies outside 0 to 255"),
]


@pytest.mark.parametrize("written, detail", OUT_OF_RANGE)
def test_out_of_range_numbers_are_quoted_as_written(instrument, written, detail):
    instrument.write(written)
    assert next_error(instrument) == f'-222,"Data out of range;{detail}"'


def test_a_level_out_of_reach_after_a_frequency_change_is_questionable(instrument, server):
    instrument.write("FREQ 4400 MHZ;POW MIN")
    asked = instrument.query("POW?")
    assert instrument.query("STAT:QUES:COND?;:SYST:ERR:COUN?") == "0;0"
    instrument.write("FREQ 100 MHZ")
    error = next_error(instrument)
    assert error.startswith(f'201,"Level not reached;{asked} dBm lies outside '), error
    assert "POW? keeps the level asked for" in error
    assert instrument.query("POW?") == asked
    assert float(instrument.query("TONE:LEV?")) > float(asked) + 0.5, "the nearest went out"
    assert instrument.query("STAT:QUES:COND?;EVEN?;EVEN?") == "8;8;0"
    assert instrument.query("*ESR?") == "0", "a warning is no error"
    instrument.write("POW -10")
    assert instrument.query("STAT:QUES:COND?;:SYST:ERR:COUN?") == "0;0"


def test_an_unleveled_tone_reaches_the_status_byte_through_the_questionable_enable(instrument):
    instrument.write("FREQ 4400 MHZ;POW MIN;:FREQ 100 MHZ")
    assert next_error(instrument).startswith('201,"Level not reached;')
    assert instrument.query("STAT:QUES:COND?") == "8"
    assert instrument.query("*STB?") == "0", "the event is not enabled"
    instrument.write("STAT:QUES:ENAB 8")
    assert instrument.query("*STB?") == "8"
    instrument.write("*SRE 8")
    assert instrument.query("*STB?") == "72", "the summary requests service"
    instrument.write("POW -10")
    assert instrument.query("*STB?;:STAT:QUES:COND?") == "72;0", "latched past its condition"
    assert instrument.query("STAT:QUES?;*STB?") == "8;16", "read, the event and summary clear"
    assert instrument.query("*STB?") == "0"


def test_self_test_fails_once_the_instrument_is_unplugged(start_server):
    # The tone's two frames go out, then the self test's read of the calibration memory. The
    # fourth frame's write fails.
    server = start_server(env={"VARNEL_SIM_FAULT": "unplug-after=3"})
    client = Client(server)
    assert client.query("FREQ 100 MHZ;*OPC?") == "1"
    assert client.query("*TST?") == "0", "the instrument answered the read"
    assert [frame.kind for frame in server.frames()] == ["FREQ", "ATTN", "READ"]
    assert client.query("*TST?") == "1", "the link failed"
    assert client.query("SYST:ERR:COUN?") == "0"
    client.close()


def drain_errors(instrument):
    """SYST:ERR? read until it answers 0, as generic drivers do after each command; the errors
    before the 0, oldest first."""
    errors = []
    for _ in range(20):  # more than the queue holds
        answer = instrument.query("SYST:ERR?")
        if answer == '0,"No error"':
            return errors
        errors.append(answer)
    raise AssertionError(f"SYST:ERR? never answered 0: {errors}")


# Messages exactly as generic signal-generator drivers write them (scientific notation, units in
# mixed case, with and without a blank, a leading colon, a trailing semicolon), the queries they
# read back with, and what those must answer.
GENERIC_DRIVER_TONES = [
    ([":FREQ 1.000000e+09 Hz;", ":POW -10 dBm;"], [":FREQ?", ":POW?"]),
    (["SOUR:FREQ:CW 1e9Hz", "SOUR:POW:LEV:IMM:AMPL -10dBm"],
     ["SOUR:FREQ:CW?", "SOUR:POW:LEV:IMM:AMPL?"]),
    (["*RST", "*CLS", "FREQ:MODE CW", "POW:MODE FIX", ":FREQ 1000 MHz;", ":POW -10.0 dBm;"],
     ["FREQ?", "POW?"]),
]


@pytest.mark.parametrize("writes, queries", GENERIC_DRIVER_TONES)
def test_generic_driver_messages_set_the_tone_they_name(instrument, server, tmp_path, writes,
                                                         queries):
    instrument.write("FREQ 500 MHZ;POW -20")
    for message in writes:
        instrument.write(message)
        assert drain_errors(instrument) == [], message
    assert instrument.query("*OPC?") == "1"
    assert server.tones()[-1] == (100_000_000, planned_code(tmp_path, 1000, -10))
    assert [float(instrument.query(query)) for query in queries] == [1e9, -10.0]


def test_generic_driver_reads_every_error_in_order_then_zero(instrument):
    for message in ("BOGUS", "FREQ -1", "FREQ 1,2", "POW 5 V"):
        instrument.write(message)
    errors = drain_errors(instrument)
    assert [int(error.split(",")[0]) for error in errors] == [-113, -222, -108, -131], errors
    assert drain_errors(instrument) == [], "the queue stays empty once read"


# The output switch as generic drivers write it and read it back; OFF's note (the attenuator
# mutes, the synthesiser keeps running) comes once per connection.
GENERIC_DRIVER_OUTPUT = [
    (":OUTPUT ON", ":OUTPUT?", "1"),
    ("OUTP:STAT OFF", "OUTP:STAT?", "0"),
    ("OUTP 1", "OUTP?", "1"),
    (":OUTP:STAT 0", ":OUTP?", "0"),
    ("OUTPut ON", "OUTPut:STATe?", "1"),
]


def test_generic_driver_output_commands(instrument, server):
    instrument.write("FREQ 1 GHZ;POW -10;*OPC?")
    assert instrument.read() == "1"
    on_code = server.tones()[-1][1]
    notes = []
    for written, query, answer in GENERIC_DRIVER_OUTPUT:
        instrument.write(written)
        notes += drain_errors(instrument)
        assert instrument.query(query) == answer, written
        assert instrument.query("*OPC?") == "1"
        last = server.frames()[-1]
        assert last.kind == "ATTN", written
        assert (last.value == on_code) == (answer == "1"), f"{written}: code {last.value}"
    assert len(notes) == 1 and notes[0].startswith('202,"Output off by the attenuator only;'), \
        notes
    assert "attenuator" in notes[0], notes
