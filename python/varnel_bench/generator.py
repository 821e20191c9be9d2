"""The Varnel RF source served by `varnel serve`, as a pymeasure instrument."""
import collections
import enum
import math
import socket
import warnings

import pyvisa
from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set

from .errors import InstrumentError, InstrumentWarning, is_warning, parse_error

# How `varnel serve` is reached: a raw TCP socket, one newline-terminated message each way.
DEFAULT_RESOURCE = "TCPIP0::127.0.0.1::5025::SOCKET"
CONNECTION_DEFAULTS = {"visa_library": "@py", "read_termination": "\n",
                       "write_termination": "\n", "timeout": 10000}

# More errors than the queue holds: an answer that never reaches 0 is a fault of its own.
MOST_QUEUED_ERRORS = 64
NO_ERROR = 0
UNDEFINED_HEADER = -113

# Each data connection has a control connection of its own, on the port this query answers: the
# line DCL on it clears the data connection's pending wait, unread input and unsent output (a
# device clear), and is answered DCL once done. A server without one refuses the query.
CONTROL_PORT_QUERY = "SYST:COMM:TCP:CONT?"
DEVICE_CLEAR = b"DCL\n"
NO_CONTROL_PORT = 0

SAVED_STATE_SLOTS = range(10)

# The standard's answer for "no number" (a query that failed) and, from 9.9E37 up, infinity.
INFINITY_ANSWER = 9.9e37

Identity = collections.namedtuple("Identity", "maker model serial version")


class StatusByte(enum.IntFlag):
    """*STB?: the summaries of the status model."""
    ERROR_QUEUE = 1 << 2
    QUESTIONABLE = 1 << 3
    MESSAGE_AVAILABLE = 1 << 4
    EVENT_STATUS = 1 << 5
    SERVICE_REQUEST = 1 << 6
    OPERATION = 1 << 7


class EventStatus(enum.IntFlag):
    """*ESR? and *ESE: what happened since the register was last read."""
    OPERATION_COMPLETE = 1 << 0
    QUERY_ERROR = 1 << 2
    DEVICE_ERROR = 1 << 3
    EXECUTION_ERROR = 1 << 4
    COMMAND_ERROR = 1 << 5


class OperationStatus(enum.IntFlag):
    """STATus:OPERation: what the instrument is doing."""
    SWEEPING = 1 << 3
    WAITING_FOR_TRIGGER = 1 << 5
    ENDED_BY_ANOTHER_CLIENT = 1 << 9  # an event only: another client ended the sweep started here


class QuestionableStatus(enum.IntFlag):
    """STATus:QUEStionable: what may not be as asked."""
    POWER = 1 << 3
    LINK_LOST = 1 << 9


def number_text(value):
    """A number as the instrument reads it, exact to 12 digits (a frequency in whole 10 Hz)."""
    return f"{float(value):.12g}"


def numbers_text(values):
    return ",".join(number_text(value) for value in values)


def as_list(answer):
    """pymeasure gives one value bare and several as a list; a list setting is always a list."""
    return answer if isinstance(answer, list) else [answer]


def count_text(count):
    return "INF" if math.isinf(count) else str(int(count))


def count_of_answer(answer):
    if isinstance(answer, str):
        return math.inf if answer.upper().startswith("INF") else int(answer)
    return math.inf if answer >= INFINITY_ANSWER else int(answer)


def whole_number(value, _values):
    """pymeasure's validator form: a count given as 10.0 is 10; 10.5 is refused here."""
    if value != int(value):
        raise ValueError(f"{value} is not a whole number")
    return int(value)


def word_of_answer(answer):
    return str(answer).strip().upper()


def is_timeout(error):
    return error.error_code == pyvisa.constants.StatusCode.error_timeout


def checked_control(get_command, set_command, docs, **kwargs):
    """A setting the instrument holds; each set and each query is followed by the error queue's
    check, so that a refused value raises where it was given."""
    return Instrument.control(get_command, set_command, docs, check_set_errors=True,
                              check_get_errors=True, **kwargs)


def checked_measurement(get_command, docs, **kwargs):
    return Instrument.measurement(get_command, docs, check_get_errors=True, **kwargs)


def number_control(header, docs, unit=""):
    return checked_control(f"{header}?", f"{header} %s{unit}", docs, set_process=number_text)


def register_measurement(query, flags, docs):
    """A status register read as `flags`. The error queue is left as it is, so that a register
    that reports on it (the status byte's ERROR_QUEUE) says what it holds."""
    return Instrument.measurement(query, docs, cast=int, get_process=flags)


def register_enable(header, flags, docs):
    """An enable register: set from flags or a number, read as `flags`."""
    return checked_control(f"{header}?", f"{header} %d", docs, set_process=int, cast=int,
                           get_process=flags)


def list_control(header, docs):
    return checked_control(f"{header}?", f"{header} %s", docs, set_process=numbers_text,
                           get_process=as_list)


def choice_control(header, docs, words):
    """A setting of SCPI words: `words` maps the Python value to the word the instrument takes
    and answers (its short form)."""
    return checked_control(f"{header}?", f"{header} %s", docs, values=words, map_values=True,
                           validator=strict_discrete_set, get_process=word_of_answer)


class VarnelGenerator(Instrument):
    """The Varnel RF source through `varnel serve` (SCPI over TCP).

    Frequencies are in Hz (set in exact 10 Hz steps), levels in dBm, times in seconds. Every
    command is followed by SYSTem:ERRor? read until it answers 0: the errors the instrument
    queued (negative numbers) are raised as one InstrumentError naming their numbers and texts,
    its warnings (positive numbers: the command ran, not quite as asked) are issued as
    InstrumentWarnings.

        generator = VarnelGenerator("TCPIP0::127.0.0.1::5025::SOCKET")
        generator.frequency = 2.4e9
        generator.power = -10

    Keyword arguments go to PyVISA (pyvisa-py, newline terminations and a 10 s timeout unless
    given): a wait_for_operation() on a single sweep longer than that needs timeout=<ms>, and
    one that timed out is cleared before the next command goes out.
    """

    frequency = number_control("FREQ", "The CW frequency in Hz (0 to just below 4415 MHz).")
    power = number_control(
        "POW", "The level in dBm, POW:OFFSet included; the calibration at the frequency bounds it.")
    power_offset = number_control(
        "POW:OFFS", "The level offset in dB (a cable's loss as a negative number): the level set "
        "and read includes it, the instrument is asked for the level minus the offset.")
    frequency_mode = choice_control(
        "FREQ:MODE", "What INIT steps the frequency by: 'fixed', 'sweep' or 'list'.",
        {"fixed": "CW", "sweep": "SWE", "list": "LIST"})
    power_mode = choice_control(
        "POW:MODE", "What INIT steps the level by: 'fixed', 'sweep' or 'list'.",
        {"fixed": "CW", "sweep": "SWE", "list": "LIST"})

    start_frequency = number_control("FREQ:STAR", "The frequency sweep's start in Hz.")
    stop_frequency = number_control("FREQ:STOP", "The frequency sweep's stop in Hz.")
    center_frequency = number_control(
        "FREQ:CENT", "The frequency sweep's centre in Hz (start and stop follow, span kept).")
    frequency_span = number_control(
        "FREQ:SPAN", "The frequency sweep's span in Hz (start and stop follow, centre kept).")
    start_power = number_control("POW:STAR", "The level sweep's start in whole dBm.")
    stop_power = number_control("POW:STOP", "The level sweep's stop in whole dBm.")
    sweep_points = checked_control("SWE:POIN?", "SWE:POIN %d", "The sweep's points (the step "
                                   "follows).", validator=whole_number, cast=int)
    dwell = number_control("SWE:DWEL", "The time at each point of a sweep, in seconds.")
    minimum_dwell = checked_measurement(
        "SWE:DWEL? MIN", "The least dwell the present sweep takes, in seconds: a step that "
        "changes the frequency takes longer than one that changes the level only.")
    sweep_spacing = choice_control("SWE:SPAC", "'linear' or 'logarithmic' point spacing.",
                                   {"linear": "LIN", "logarithmic": "LOG"})
    sweep_direction = choice_control("SWE:DIR", "'up' (start to stop) or 'down'.",
                                     {"up": "UP", "down": "DOWN"})
    sweep_time = checked_measurement("SWE:TIME?", "What the present sweep takes, in seconds.")

    list_frequencies = list_control("LIST:FREQ", "The list's frequencies in Hz.")
    list_powers = list_control("LIST:POW", "The list's levels in dBm.")
    list_dwells = list_control(
        "LIST:DWEL", "The list's dwell times in seconds: one per point, or one for all.")
    list_count = checked_control(
        "LIST:COUN?", "LIST:COUN %s", "How often the list runs (math.inf: until ABORt).",
        set_process=count_text, get_process=count_of_answer)

    attenuator_code = checked_measurement("TONE:CODE?", "The attenuator code of the present "
                                          "tone.", cast=int)
    predicted_power = checked_measurement(
        "TONE:LEV?", "The level the calibration predicts for the present tone, in dBm.")

    trigger_source = choice_control(
        "TRIG:SOUR", "'immediate' (each point after its dwell) or 'bus' (each point on *TRG).",
        {"immediate": "IMM", "bus": "BUS"})

    status = register_measurement("*STB?", StatusByte, "The status byte (StatusByte flags).")
    event_status = register_measurement(
        "*ESR?", EventStatus, "The event status register (EventStatus flags); reading clears it.")
    event_status_enable = register_enable(
        "*ESE", EventStatus, "Which event status bits set StatusByte.EVENT_STATUS.")
    service_request_enable = register_enable(
        "*SRE", StatusByte, "Which status byte bits request service (set SERVICE_REQUEST).")
    operation_condition = register_measurement(
        "STAT:OPER:COND?", OperationStatus, "What the instrument is doing now (OperationStatus).")
    operation_event = register_measurement(
        "STAT:OPER?", OperationStatus, "The operation bits that rose since the last read, which "
        "clears them (OperationStatus).")
    operation_enable = register_enable(
        "STAT:OPER:ENAB", OperationStatus, "Which operation events set StatusByte.OPERATION.")
    questionable_condition = register_measurement(
        "STAT:QUES:COND?", QuestionableStatus, "What may not be as asked now "
        "(QuestionableStatus: POWER while the level that goes out misses the one asked for).")
    questionable_event = register_measurement(
        "STAT:QUES?", QuestionableStatus, "The questionable bits that rose since the last read, "
        "which clears them (QuestionableStatus).")
    questionable_enable = register_enable(
        "STAT:QUES:ENAB", QuestionableStatus,
        "Which questionable events set StatusByte.QUESTIONABLE.")

    def __init__(self, adapter=DEFAULT_RESOURCE, name="Varnel RF source", **kwargs):
        if isinstance(adapter, str):
            kwargs = {**CONNECTION_DEFAULTS, **kwargs}
        self.last_command = None
        self.wait_abandoned = False
        self._control_port = None
        # pymeasure 0.9 would set `status` and `complete` on the instance, over the properties
        # of the same names below; this class gives every SCPI query of its own.
        super().__init__(adapter, name, includeSCPI=False, **kwargs)

    # pymeasure checks errors without saying after what; the command last sent names it. Every
    # message goes through these three, so none is sent while an abandoned wait's answer may
    # still come.
    def write(self, command):
        self.clear_abandoned_wait()
        self.last_command = command
        super().write(command)

    def values(self, command, **kwargs):
        self.clear_abandoned_wait()
        self.last_command = command
        return super().values(command, **kwargs)

    def ask(self, command):
        self.clear_abandoned_wait()
        return super().ask(command)

    @property
    def output_enabled(self):
        """Whether the output is on. Off mutes by the attenuator's range only (its highest
        attenuation at the frequency): the synthesiser keeps running and a low level remains.
        The instrument's note saying so comes as an InstrumentWarning."""
        answer = self.ask("OUTP?")
        self.check_errors("OUTP?")
        return answer.strip() == "1"

    @output_enabled.setter
    def output_enabled(self, enabled):
        self.command(f"OUTP {'ON' if enabled else 'OFF'}")

    @property
    def identity(self):
        """*IDN? as (maker, model, serial, version)."""
        answer = self.id
        fields = answer.split(",")
        if len(fields) != len(Identity._fields):
            raise InstrumentError("*IDN?", [(NO_ERROR, f"the answer {answer!r} is not "
                                             "maker,model,serial,version")])
        return Identity(*fields)

    @property
    def id(self):
        """*IDN? as the instrument answers it (pymeasure's name)."""
        return self.ask("*IDN?").strip()

    @property
    def complete(self):
        """True once everything sent before is done: wait_for_operation() under pymeasure's
        name."""
        self.wait_for_operation()
        return True

    def command(self, command):
        """Sends one command and raises what the instrument queued for it."""
        self.write(command)
        self.check_errors(command)

    def initiate(self):
        """INIT: starts the sweep or list, or arms it when the trigger source is 'bus'."""
        self.command("INIT")

    def abort(self):
        """ABORt: stops a running sweep or list and disarms a triggered one. After a
        wait_for_operation() that timed out (an endless list), the wait is cleared first."""
        self.command("ABOR")

    def trigger(self):
        """*TRG: the next point of an armed sweep or list; wait_for_operation() returns once its
        tone is set."""
        self.command("*TRG")

    def wait_for_operation(self):
        """*OPC?: returns once everything sent before is done (a triggered point's tone set, a
        single sweep ended). Raises pyvisa's VisaIOError when the connection's timeout passes
        first; the next command then clears the wait (device_clear()) before it is sent, so
        that abort() stops an endless list and every answer belongs to its own question."""
        self.control_port  # asked now: a connection that is waiting answers nothing else
        try:
            answer = self.ask("*OPC?").strip()
        except pyvisa.errors.VisaIOError as error:
            self.wait_abandoned = is_timeout(error)
            raise
        self.check_errors("*OPC?")
        if answer != "1":
            raise InstrumentError("*OPC?", [(NO_ERROR, f"answered {answer!r} in place of 1")])

    def reset(self):
        """*RST and *CLS: the documented defaults, an empty error queue."""
        self.command("*RST;*CLS")

    def clear(self):
        """*CLS: empties the error queue and the event registers."""
        self.command("*CLS")

    def preset_status(self):
        """STATus:PRESet: the operation and questionable enables back to their defaults."""
        self.command("STAT:PRES")

    def save_state(self, slot):
        """*SAV: saves the settings in `slot` (0 to 9), where they outlive the server."""
        self.command(f"*SAV {strict_discrete_set(slot, SAVED_STATE_SLOTS)}")

    def recall_state(self, slot):
        """*RCL: sets the settings saved in `slot` (0 to 9) again; an empty slot raises."""
        self.command(f"*RCL {strict_discrete_set(slot, SAVED_STATE_SLOTS)}")

    @property
    def control_port(self):
        """The port of this connection's control connection, asked once; NO_CONTROL_PORT when
        the server has none."""
        if self._control_port is None:
            self._control_port = self.ask_control_port()
        return self._control_port

    def ask_control_port(self):
        # A server without the query answers the version alone (the rest of a message it cannot
        # parse is dropped) and queues -113, read here, so that the question never hangs.
        command = f"SYST:VERS?;:{CONTROL_PORT_QUERY}"
        answers = self.ask(command).strip().split(";")
        if len(answers) == 2:
            self.check_errors(command)
            return int(answers[1])
        try:
            self.check_errors(command)
        except InstrumentError as error:
            if [code for code, _ in error.errors] != [UNDEFINED_HEADER]:
                raise
        return NO_CONTROL_PORT

    def clear_abandoned_wait(self):
        if self.wait_abandoned:
            self.device_clear()

    def device_clear(self):
        """Clears this connection's pending wait, unread input and unsent output through its
        control connection, as a device clear does, then drops what had arrived already. Raises
        InstrumentError when the server has no control connection or does not confirm, and
        OSError (socket.timeout) when it does not answer within the connection's timeout."""
        if self.control_port == NO_CONTROL_PORT:
            raise InstrumentError("DCL", [(NO_ERROR, "the server has no control connection, "
                                           "so a pending wait cannot be cleared: open the "
                                           "connection again")])
        connection = self.adapter.connection
        host = pyvisa.rname.parse_resource_name(connection.resource_name).host_address
        timeout_s = None if math.isinf(connection.timeout) else connection.timeout / 1000
        with socket.create_connection((host, self.control_port), timeout=timeout_s) as control:
            control.sendall(DEVICE_CLEAR)
            answer = control.makefile("rb").readline()
        if answer != DEVICE_CLEAR:
            raise InstrumentError("DCL", [(NO_ERROR, f"the control connection answered "
                                           f"{answer!r} in place of DCL")])
        # pyvisa-py's clear drops its buffer and reads the socket until it has been quiet for
        # 0.1 s: what was on its way before the server cleared goes too.
        connection.clear()
        self.wait_abandoned = False

    def shutdown(self):
        """Stops what runs and mutes the output (by the attenuator: see output_enabled)."""
        self.abort()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", InstrumentWarning)
            self.output_enabled = False
        super().shutdown()

    def check_errors(self, command=None):
        """Reads SYSTem:ERRor? until it answers 0, naming `command` (by default the last one
        sent). Each warning (a positive number) is issued as an InstrumentWarning; the errors (the
        negative ones) are raised together as one InstrumentError, after the warnings."""
        command = command or self.last_command
        errors = []
        for code, text in self.queued_errors():
            if is_warning(code):
                warnings.warn(InstrumentWarning(command, code, text), stacklevel=3)
            else:
                errors.append((code, text))
        if errors:
            raise InstrumentError(command, errors)

    def queued_errors(self):
        """(code, text) of every entry SYSTem:ERRor? gives before 0, oldest first."""
        queued = []
        for _ in range(MOST_QUEUED_ERRORS):
            code, text = parse_error(self.ask("SYST:ERR?"))
            if code == NO_ERROR:
                return queued
            queued.append((code, text))
        return queued + [(NO_ERROR, f"SYST:ERR? never answered 0 in {MOST_QUEUED_ERRORS} reads")]
