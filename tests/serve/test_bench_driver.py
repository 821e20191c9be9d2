"""The pymeasure driver (python/varnel_bench) against a real `varnel serve`: what it sets reaches
the instrument's log, what the instrument refuses is raised, and a triggered list measurement
runs as measurement frameworks run one."""
import csv
import math
import os
import pathlib
import socket
import subprocess
import sys
import threading
import warnings

import pytest
import pyvisa

from conftest import TOOL

PYTHON_DIR = pathlib.Path(__file__).resolve().parents[2] / "python"
sys.path.insert(0, str(PYTHON_DIR))

from varnel_bench import (EventStatus, InstrumentError, InstrumentWarning,  # noqa: E402
                          OperationStatus, QuestionableStatus, StatusByte, VarnelGenerator)

MHZ = 100_000  # 10 Hz steps in one MHz


@pytest.fixture
def connect(server):
    """Opens drivers to the server (keyword arguments go to PyVISA); each is closed afterwards."""
    drivers = []

    def open_driver(**kwargs):
        drivers.append(VarnelGenerator(server.resource, **kwargs))
        return drivers[-1]

    yield open_driver
    for driver in drivers:
        driver.adapter.connection.close()


@pytest.fixture
def generator(connect):
    return connect()


def warnings_of(caught):
    return [(w.message.code, w.message.text) for w in caught
            if isinstance(w.message, InstrumentWarning)]


def frame_kinds_after(server, count):
    return [(frame.kind, frame.value) for frame in server.frames()[count:]]


def test_identity_is_parsed_into_its_four_fields(generator):
    version = subprocess.run([TOOL, "--version"], capture_output=True, text=True).stdout.split()[-1]
    identity = generator.identity
    assert (identity.maker, identity.model, identity.serial, identity.version) == (
        "Orvanta", "Varnel", "VSIM0001", version)


def test_frequency_and_power_reach_the_instrument_and_read_back(generator, server):
    generator.frequency = 2.40000001e9
    generator.power = -12.5
    assert generator.frequency == 2_400_000_010
    assert generator.power == -12.5
    count, code = server.tones()[-1]
    assert count == 240_000_001
    assert code == generator.attenuator_code


# Commands and the errors the driver must raise for them: every one read, in order.
REFUSED = [
    (lambda g: setattr(g, "power", 100), [-222]),
    (lambda g: setattr(g, "frequency", -1), [-222]),
    (lambda g: g.command("FREQ -1;:POW 100"), [-222, -222]),
    (lambda g: g.command("OUTP:BOGUS ON"), [-113]),
    (lambda g: [g.write("BOGUS") for _ in range(20)] and g.check_errors(), [-113] * 15 + [-350]),
]


@pytest.mark.parametrize("refused, codes", REFUSED)
def test_refusals_raise_every_queued_error_and_leave_the_queue_empty(generator, refused, codes):
    with pytest.raises(InstrumentError) as raised:
        refused(generator)
    assert [code for code, _ in raised.value.errors] == codes
    assert all(text for _, text in raised.value.errors), "each error has its text"
    assert generator.ask("SYST:ERR?").strip() == '0,"No error"'


def test_an_error_names_the_command_and_the_instruments_text(generator):
    with pytest.raises(InstrumentError) as raised:
        generator.power = 100
    assert raised.value.code == -222
    assert "'POW 100'" in str(raised.value)
    assert "100 lies outside" in str(raised.value)


def test_a_dwell_below_the_links_least_is_raised_with_the_least(generator):
    generator.list_frequencies = [100e6, 200e6]
    generator.frequency_mode = "list"
    generator.list_dwells = [0.02]
    with pytest.raises(InstrumentError) as raised:
        generator.initiate()
    assert raised.value.code == -222
    assert "0.035" in raised.value.errors[0][1], "a step of new frequency takes 35 ms"


def test_a_query_without_a_value_raises_rather_than_answering_not_a_number(generator):
    generator.reset()
    with pytest.raises(InstrumentError) as raised:
        generator.list_powers
    assert raised.value.code == -221


def test_lists_are_set_and_read_back_whole(generator):
    generator.list_frequencies = [100e6, 250e6, 433.92e6]
    generator.list_powers = [-20, -15.5, -10]
    generator.list_dwells = [0.05]
    assert generator.list_frequencies == [100e6, 250e6, 433.92e6]
    assert generator.list_powers == [-20, -15.5, -10]
    assert generator.list_dwells == [0.05], "one value is a list of one"


def test_a_word_the_instrument_does_not_take_is_refused_before_sending(generator, server):
    before = len(server.frames())
    with pytest.raises(ValueError):
        generator.frequency_mode = "ramp"
    assert generator.frequency_mode == "fixed"
    assert len(server.frames()) == before


def test_a_timed_list_runs_to_its_end_before_the_wait_returns(generator, server):
    generator.list_frequencies = [100e6, 200e6, 300e6]
    generator.list_powers = [-10]
    generator.list_dwells = [0.05]
    generator.frequency_mode = "list"
    generator.initiate()
    generator.wait_for_operation()
    assert [count for count, _ in server.tones()] == [100 * MHZ, 200 * MHZ, 300 * MHZ]


# Settings the driver sets and reads back through the instrument: the value given, the value read.
ROUND_TRIPS = [
    ("power", -12.25, -12.25),
    ("power_offset", -3.5, -3.5),
    ("start_frequency", 150e6, 150e6),
    ("stop_frequency", 2.5e9, 2.5e9),
    ("center_frequency", 1e9, 1e9),
    ("frequency_span", 20e6, 20e6),
    ("sweep_points", 11, 11),
    ("sweep_spacing", "logarithmic", "logarithmic"),
    ("sweep_direction", "down", "down"),
    ("dwell", 0.25, 0.25),
    ("list_count", 3, 3),
    ("list_count", math.inf, math.inf),
    ("trigger_source", "bus", "bus"),
    ("trigger_source", "immediate", "immediate"),
    ("power_mode", "sweep", "sweep"),
    ("power_mode", "list", "list"),
    ("frequency_mode", "sweep", "sweep"),
    ("frequency_mode", "list", "list"),
    ("start_power", -20, -20),
    ("stop_power", -12, -12),
    ("sweep_spacing", "linear", "linear"),
    ("sweep_direction", "up", "up"),
    ("event_status_enable", EventStatus.COMMAND_ERROR | EventStatus.EXECUTION_ERROR,
     EventStatus.COMMAND_ERROR | EventStatus.EXECUTION_ERROR),
    ("service_request_enable", StatusByte.QUESTIONABLE, StatusByte.QUESTIONABLE),
    ("operation_enable", OperationStatus.SWEEPING, OperationStatus.SWEEPING),
    ("questionable_enable", 8, QuestionableStatus.POWER),
]


@pytest.mark.parametrize("name, given, read", ROUND_TRIPS)
def test_settings_read_back_as_given(generator, name, given, read):
    setattr(generator, name, given)
    assert getattr(generator, name) == read


def test_a_sweep_set_by_centre_and_span_runs_downwards(generator, server):
    generator.power = -10
    generator.center_frequency = 1e9
    generator.frequency_span = 20e6
    generator.sweep_points = 3
    generator.sweep_direction = "down"
    generator.dwell = generator.minimum_dwell
    assert generator.sweep_time == pytest.approx(3 * generator.dwell)
    generator.frequency_mode = "sweep"
    generator.initiate()
    generator.wait_for_operation()
    assert [count for count, _ in server.tones()[-3:]] == [1010 * MHZ, 1000 * MHZ, 990 * MHZ]


LIST_MHZ = [100, 433.92, 868.3, 2400]


def test_triggered_list_sets_one_point_per_trigger(generator, server):
    generator.list_frequencies = [mhz * 1e6 for mhz in LIST_MHZ]
    generator.list_powers = [-10]
    generator.frequency_mode = "list"
    generator.trigger_source = "bus"
    generator.initiate()
    armed_at = len(server.frames())
    measured = []
    for mhz in LIST_MHZ:
        generator.trigger()
        generator.wait_for_operation()
        # The wait returned once this point's tone was in the instrument's log.
        assert server.tones()[-1][0] == round(mhz * MHZ)
        measured.append(generator.predicted_power)
    frequencies = [value for kind, value in frame_kinds_after(server, armed_at) if kind == "FREQ"]
    assert frequencies == [round(mhz * MHZ) for mhz in LIST_MHZ], "each point once, in order"
    assert all(abs(level + 10) <= 0.5 for level in measured), measured
    with pytest.raises(InstrumentError) as raised:
        generator.trigger()
    assert raised.value.code == -211, "the list has ended: nothing is armed"


def test_a_trigger_while_not_armed_raises(generator, server):
    generator.trigger_source = "bus"
    before = len(server.frames())
    with pytest.raises(InstrumentError) as raised:
        generator.trigger()
    assert raised.value.code == -211
    assert len(server.frames()) == before


def test_output_off_mutes_with_a_warning_and_on_restores(generator, server):
    generator.frequency = 1e9
    generator.power = -10
    on_code = server.tones()[-1][1]
    with pytest.warns(InstrumentWarning) as caught:
        generator.output_enabled = False
    assert warnings_of(caught)[0][0] == 202
    assert warnings_of(caught)[0][1].startswith("Output off by the attenuator only")
    assert generator.output_enabled is False
    off_code = server.frames()[-1].value
    assert server.frames()[-1].kind == "ATTN" and off_code != on_code
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the note comes once per connection
        generator.output_enabled = False
        generator.output_enabled = True
    assert generator.output_enabled is True
    assert server.frames()[-1].kind == "ATTN" and server.frames()[-1].value == on_code


def test_the_example_measures_each_point_of_its_list(server, tmp_path):
    example = PYTHON_DIR / "examples" / "triggered_list_measurement.py"
    results = tmp_path / "response.csv"
    environment = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    run = subprocess.run([sys.executable, str(example), server.resource, str(results)],
                         capture_output=True, text=True, timeout=120, env=environment)
    assert run.returncode == 0, run.stdout + run.stderr
    rows = list(csv.DictReader(line for line in results.read_text().splitlines()
                               if not line.startswith("#")))
    points = [100e6 + k * 100e6 for k in range(10)]
    assert [float(row["Frequency (Hz)"]) for row in rows] == points
    assert all(abs(float(row["Measured (dBm)"]) + 10) <= 0.5 for row in rows), rows
    counts = [value for kind, value in frame_kinds_after(server, 0) if kind == "FREQ"]
    wanted = [round(hz / 10) for hz in points]
    assert any(counts[k:k + len(wanted)] == wanted for k in range(len(counts))), counts


# The instrument's warnings (positive numbers) are Python warnings; its errors stay exceptions.

def test_a_level_sweep_straight_after_reset_runs_to_its_end(generator, server):
    generator.reset()
    generator.power_mode = "sweep"
    before = len(server.tones())
    generator.initiate()
    generator.wait_for_operation()
    assert len(server.tones()) - before == 21, "-20 to 0 dBm in whole dBm"


def test_a_level_sweep_partly_out_of_reach_runs_to_its_end_with_a_warning(generator, server):
    generator.reset()
    generator.start_power = -30  # the least at 500 MHz is -22.42 dBm
    generator.power_mode = "sweep"
    before = len(server.tones())
    with pytest.warns(InstrumentWarning) as caught:
        generator.initiate()
        generator.wait_for_operation()
    assert [code for code, _ in warnings_of(caught)] == [201]
    assert "-30 dBm is not reached" in warnings_of(caught)[0][1]
    assert len(server.tones()) - before == 31


def test_a_level_out_of_reach_at_a_new_frequency_warns_and_sets_the_nearest(generator):
    generator.frequency = 1e9
    generator.power = 7.71  # the most the calibration gives at 1 GHz
    with pytest.warns(InstrumentWarning) as caught:
        generator.frequency = 4e9
    assert [code for code, _ in warnings_of(caught)] == [201]
    assert caught[0].message.command == "FREQ 4000000000"
    assert generator.power == 7.71, "the level asked for is kept"
    assert generator.predicted_power == pytest.approx(0.87, abs=0.5)
    assert generator.questionable_condition == QuestionableStatus.POWER


def test_warnings_come_before_the_errors_of_one_message(generator):
    generator.frequency = 1e9
    generator.power = 7.71
    with pytest.warns(InstrumentWarning) as caught, pytest.raises(InstrumentError) as raised:
        generator.command("FREQ 4 GHZ;:POW 100")
    assert [code for code, _ in warnings_of(caught)] == [201]
    assert [code for code, _ in raised.value.errors] == [-222], "the warning is not an error"
    assert "'FREQ 4 GHZ;:POW 100'" in str(raised.value)


def test_a_sweep_ended_by_another_client_warns_its_starter_naming_that_client(connect):
    starter, other = connect(), connect()
    starter.list_frequencies = [10e6, 20e6]
    starter.list_dwells = [1]
    starter.frequency_mode = "list"
    starter.initiate()
    other.abort()
    with pytest.warns(InstrumentWarning) as caught:
        starter.wait_for_operation()
    assert [code for code, _ in warnings_of(caught)] == [203]
    assert "127.0.0.1" in warnings_of(caught)[0][1]


# The status model and the saved states.

def test_an_error_shows_in_the_status_byte_and_the_event_status_until_read(generator):
    generator.event_status_enable = EventStatus.COMMAND_ERROR
    generator.write("BOGUS")
    assert generator.status & StatusByte.ERROR_QUEUE
    assert generator.status & StatusByte.EVENT_STATUS
    assert generator.event_status == EventStatus.COMMAND_ERROR
    assert generator.event_status == 0, "reading the event status clears it"
    generator.clear()
    assert not generator.status & StatusByte.ERROR_QUEUE, "*CLS empties the error queue"


def test_a_running_list_is_seen_in_the_operation_registers(generator):
    generator.list_frequencies = [10e6, 20e6]
    generator.list_count = math.inf
    generator.frequency_mode = "list"
    generator.operation_enable = OperationStatus.SWEEPING
    generator.initiate()
    assert generator.operation_condition == OperationStatus.SWEEPING
    assert generator.status & StatusByte.OPERATION
    generator.abort()
    assert generator.operation_condition == 0
    assert generator.operation_event == OperationStatus.SWEEPING, "the rise is latched"
    assert generator.operation_event == 0


def test_an_armed_list_waits_for_its_trigger_in_the_operation_condition(generator):
    generator.list_frequencies = [10e6, 20e6]
    generator.frequency_mode = "list"
    generator.trigger_source = "bus"
    generator.initiate()
    assert generator.operation_condition & OperationStatus.WAITING_FOR_TRIGGER


def test_an_unleveled_tone_latches_the_questionable_event(generator):
    generator.frequency = 1e9
    generator.power = 7.71
    with pytest.warns(InstrumentWarning):
        generator.frequency = 4e9
    assert generator.questionable_event == QuestionableStatus.POWER
    assert generator.questionable_event == 0, "reading the event clears it"
    generator.frequency = 1e9
    assert generator.questionable_condition == 0, "the level is reached again"


def test_a_status_preset_clears_the_enables(generator):
    generator.operation_enable = OperationStatus.SWEEPING
    generator.questionable_enable = QuestionableStatus.POWER
    generator.preset_status()
    assert (generator.operation_enable, generator.questionable_enable) == (0, 0)


def test_a_saved_state_is_recalled_after_a_reset(generator):
    generator.frequency = 123.45e6
    generator.power = -15
    generator.save_state(3)
    generator.reset()
    assert generator.frequency == 500e6
    generator.recall_state(3)
    assert (generator.frequency, generator.power) == (123.45e6, -15)


def test_recalling_an_empty_slot_raises_naming_it(generator):
    with pytest.raises(InstrumentError) as raised:
        generator.recall_state(5)
    assert raised.value.code == -221
    assert "'*RCL 5'" in str(raised.value)


@pytest.mark.parametrize("slot", [-1, 10, 2.5, "1"])
def test_a_slot_the_instrument_does_not_have_is_refused_before_sending(generator, server, slot):
    before = len(server.frames())
    for call in (generator.save_state, generator.recall_state):
        with pytest.raises(ValueError):
            call(slot)
    assert generator.ask("SYST:ERR:COUN?").strip() == "0", "nothing was sent"
    assert len(server.frames()) == before


def test_pymeasures_own_names_answer_rather_than_return_properties(generator):
    assert generator.id.startswith("Orvanta,Varnel,VSIM0001,")
    assert generator.complete is True
    assert isinstance(generator.status, StatusByte)


# A wait that timed out, cleared through the control connection.

def test_the_control_port_is_another_port_of_the_servers_host(generator, server):
    assert generator.control_port not in (0, server.port)


def test_abort_after_a_timed_out_wait_stops_an_endless_list_and_answers_resume(connect):
    generator = connect(timeout=1000)
    generator.list_frequencies = [10e6, 20e6]
    generator.list_count = math.inf
    generator.frequency_mode = "list"
    generator.initiate()
    with pytest.raises(pyvisa.errors.VisaIOError):
        generator.wait_for_operation()
    generator.abort()
    assert generator.operation_condition == 0, "the list has stopped"
    generator.frequency_mode = "fixed"
    generator.frequency = 433.92e6
    assert generator.frequency == 433.92e6, "the answer is to this question, not the wait's"
    assert generator.identity.model == "Varnel"
    generator.list_count = 1
    generator.frequency_mode = "list"
    generator.initiate()
    generator.wait_for_operation()


def test_a_timed_out_wait_is_cleared_before_any_next_question(connect):
    generator = connect(timeout=500)
    generator.list_frequencies = [10e6, 20e6]
    generator.list_count = math.inf
    generator.frequency_mode = "list"
    generator.initiate()
    with pytest.raises(pyvisa.errors.VisaIOError):
        generator.wait_for_operation()
    assert generator.list_count == math.inf, "not the stale answer of *OPC?"
    assert generator.operation_condition == OperationStatus.SWEEPING, "a clear stops nothing"
    generator.abort()


class ScriptedServer:
    """One loopback connection answered from a table, as an older server without a control
    connection answers: a message it cannot parse keeps the answers before the bad header and
    queues -113; *OPC? is never answered (an endless list)."""

    ANSWERS = {"SYST:VERS?;:SYST:COMM:TCP:CONT?": "1999.0"}

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.errors = []
        threading.Thread(target=self.serve, daemon=True).start()

    @property
    def resource(self):
        return f"TCPIP0::127.0.0.1::{self.listener.getsockname()[1]}::SOCKET"

    def serve(self):
        connection, _ = self.listener.accept()
        with connection, connection.makefile("rb") as lines:
            for line in lines:
                answer = self.answer(line.decode().strip())
                if answer is not None:
                    connection.sendall(answer.encode() + b"\n")

    def answer(self, message):
        if message == "SYST:ERR?":
            return self.errors.pop(0) if self.errors else '0,"No error"'
        if "SYST:COMM:TCP:CONT?" in message:
            self.errors.append('-113,"Undefined header;SYST:COMM:TCP:CONT?"')
        return self.ANSWERS.get(message)


def test_without_a_control_connection_a_timed_out_wait_says_so_rather_than_hang():
    scripted = ScriptedServer()
    generator = VarnelGenerator(scripted.resource, timeout=300)
    try:
        with pytest.raises(pyvisa.errors.VisaIOError):
            generator.wait_for_operation()
        assert scripted.errors == [], "the refused question's error was read"
        with pytest.raises(InstrumentError) as raised:
            generator.abort()
        assert raised.value.command == "DCL"
        assert "no control connection" in str(raised.value)
    finally:
        generator.adapter.connection.close()
