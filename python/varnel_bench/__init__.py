"""Drives the Varnel RF source served by `varnel serve` from pymeasure measurements."""
from .errors import InstrumentError, InstrumentWarning
from .generator import (EventStatus, Identity, OperationStatus, QuestionableStatus, StatusByte,
                        VarnelGenerator)

__all__ = ["EventStatus", "Identity", "InstrumentError", "InstrumentWarning", "OperationStatus",
           "QuestionableStatus", "StatusByte", "VarnelGenerator"]
