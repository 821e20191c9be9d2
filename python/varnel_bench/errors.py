"""What the instrument's error queue reports, as Python exceptions and warnings."""


class InstrumentError(Exception):
    """Errors the instrument queued for a command: `errors` holds (code, text) pairs, oldest
    first, as SYSTem:ERRor? answered them."""

    def __init__(self, command, errors):
        self.command = command
        self.errors = list(errors)
        listed = "; ".join(f"{code}, {text}" for code, text in self.errors)
        super().__init__(f"the instrument refused or questioned {command!r}: {listed}")

    @property
    def code(self):
        """The first error's number (e.g. -222 for a number out of range)."""
        return self.errors[0][0]


class InstrumentWarning(UserWarning):
    """A warning the instrument queued (a positive number): the command ran, but not quite as
    asked, e.g. 201 a level the calibration does not reach went out at the nearest one, 202
    OUTPut OFF mutes by the attenuator only, 203 another client ended this client's sweep."""

    def __init__(self, command, code, text):
        self.command = command
        self.code = code
        self.text = text
        super().__init__(f"{command!r}: {code}, {text}")


def is_warning(code):
    """Whether an error queue's number is one of the instrument's warnings: the negative
    numbers are errors (nothing ran), the positive ones say what ran differently."""
    return code > 0


def parse_error(answer):
    """(code, text) of one SYSTem:ERRor? answer such as '-222,"Data out of range;..."'.
    Raises ValueError for an answer that is not of that form."""
    code, separator, quoted = answer.strip().partition(",")
    try:
        number = int(code)
    except ValueError:
        raise ValueError(f"SYST:ERR? answered {answer!r}, which is no error number") from None
    if not separator:
        raise ValueError(f"SYST:ERR? answered {answer!r}, which has no error text")
    return number, quoted.strip().strip('"')
