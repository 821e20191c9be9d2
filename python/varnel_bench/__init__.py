"""Drives the Varnel RF source served by `varnel serve` from pymeasure measurements."""
from .errors import InstrumentError, InstrumentWarning
from .generator import Identity, VarnelGenerator

__all__ = ["Identity", "InstrumentError", "InstrumentWarning", "VarnelGenerator"]
