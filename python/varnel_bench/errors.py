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
    """A note the instrument queued that does not mean the command failed (e.g. what OUTPut OFF
    really does on an instrument without an RF switch)."""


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
