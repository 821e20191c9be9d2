"""What a lab script sees through PyVISA, checked against every tone in the instrument's log."""
import csv
import io
import pathlib
import subprocess

import pytest

from conftest import CALIBRATION_BIN, TOOL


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
    ("OUTP OFF", -113),
    ("OUTP:STAT ON", -113),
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
