"""The Varnel RF source served by `varnel serve`, as a pymeasure instrument."""
import collections
import math
import warnings

from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set

from .errors import InstrumentError, InstrumentWarning, parse_error

# How `varnel serve` is reached: a raw TCP socket, one newline-terminated message each way.
DEFAULT_RESOURCE = "TCPIP0::127.0.0.1::5025::SOCKET"
CONNECTION_DEFAULTS = {"visa_library": "@py", "read_termination": "\n",
                       "write_termination": "\n", "timeout": 10000}

# More errors than the queue holds: an answer that never reaches 0 is a fault of its own.
MOST_QUEUED_ERRORS = 64
NO_ERROR = 0
SETTINGS_CONFLICT = -221

# The standard's answer for "no number" (a query that failed) and, from 9.9E37 up, infinity.
INFINITY_ANSWER = 9.9e37

Identity = collections.namedtuple("Identity", "maker model serial version")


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


def checked_control(get_command, set_command, docs, **kwargs):
    """A setting the instrument holds; each set and each query is followed by the error queue's
    check, so that a refused value raises where it was given."""
    return Instrument.control(get_command, set_command, docs, check_set_errors=True,
                              check_get_errors=True, **kwargs)


def checked_measurement(get_command, docs, **kwargs):
    return Instrument.measurement(get_command, docs, check_get_errors=True, **kwargs)


def number_control(header, docs, unit=""):
    return checked_control(f"{header}?", f"{header} %s{unit}", docs, set_process=number_text)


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
    command is followed by SYSTem:ERRor? read until it answers 0, and whatever the instrument
    queued is raised as InstrumentError naming its numbers and texts.

        generator = VarnelGenerator("TCPIP0::127.0.0.1::5025::SOCKET")
        generator.frequency = 2.4e9
        generator.power = -10

    Keyword arguments go to PyVISA (pyvisa-py, newline terminations and a 10 s timeout unless
    given): a wait_for_operation() on a single sweep longer than that needs timeout=<ms>.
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

    def __init__(self, adapter=DEFAULT_RESOURCE, name="Varnel RF source", **kwargs):
        if isinstance(adapter, str):
            kwargs = {**CONNECTION_DEFAULTS, **kwargs}
        self.last_command = None
        super().__init__(adapter, name, includeSCPI=True, **kwargs)

    # pymeasure checks errors without saying after what; the command last sent names it.
    def write(self, command):
        self.last_command = command
        super().write(command)

    def values(self, command, **kwargs):
        self.last_command = command
        return super().values(command, **kwargs)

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
        command = f"OUTP {'ON' if enabled else 'OFF'}"
        self.write(command)
        self.check_errors(command, notes=(SETTINGS_CONFLICT,) if not enabled else ())

    @property
    def identity(self):
        """*IDN? as (maker, model, serial, version)."""
        answer = self.ask("*IDN?").strip()
        fields = answer.split(",")
        if len(fields) != len(Identity._fields):
            raise InstrumentError("*IDN?", [(NO_ERROR, f"the answer {answer!r} is not "
                                             "maker,model,serial,version")])
        return Identity(*fields)

    def command(self, command):
        """Sends one command and raises what the instrument queued for it."""
        self.write(command)
        self.check_errors(command)

    def initiate(self):
        """INIT: starts the sweep or list, or arms it when the trigger source is 'bus'."""
        self.command("INIT")

    def abort(self):
        """ABORt: stops a running sweep or list and disarms a triggered one."""
        self.command("ABOR")

    def trigger(self):
        """*TRG: the next point of an armed sweep or list; wait_for_operation() returns once its
        tone is set."""
        self.command("*TRG")

    def wait_for_operation(self):
        """*OPC?: returns once everything sent before is done (a triggered point's tone set, a
        single sweep ended)."""
        answer = self.ask("*OPC?").strip()
        self.check_errors("*OPC?")
        if answer != "1":
            raise InstrumentError("*OPC?", [(NO_ERROR, f"answered {answer!r} in place of 1")])

    def reset(self):
        """*RST and *CLS: the documented defaults, an empty error queue."""
        self.command("*RST;*CLS")

    def shutdown(self):
        """Stops what runs and mutes the output (by the attenuator: see output_enabled)."""
        self.abort()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", InstrumentWarning)
            self.output_enabled = False
        super().shutdown()

    def check_errors(self, command=None, notes=()):
        """Reads SYSTem:ERRor? until it answers 0. Raises InstrumentError with every error read,
        naming `command` (by default the last one sent); errors whose numbers are in `notes` are
        InstrumentWarnings instead."""
        command = command or self.last_command
        errors = []
        for _ in range(MOST_QUEUED_ERRORS):
            code, text = parse_error(self.ask("SYST:ERR?"))
            if code == NO_ERROR:
                break
            if code in notes:
                warnings.warn(f"{command}: {code}, {text}", InstrumentWarning, stacklevel=3)
            else:
                errors.append((code, text))
        else:
            errors.append((NO_ERROR, f"SYST:ERR? never answered 0 in {MOST_QUEUED_ERRORS} reads"))
        if errors:
            raise InstrumentError(command, errors)
