#!/usr/bin/env python3
"""Runs a list sweep on a `varnel serve` over SCPI and waits for its end.

    varnel serve --image cal.bin &               # or on the lab PC that holds the instrument
    examples/scpi_list_sweep.py [HOST [PORT]]

Needs PyVISA with the pyvisa-py backend (Debian: python3-pyvisa python3-pyvisa-py).
"""
import sys

import pyvisa

host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
port = sys.argv[2] if len(sys.argv) > 2 else "5025"
generator = pyvisa.ResourceManager("@py").open_resource(
    f"TCPIP0::{host}::{port}::SOCKET", read_termination="\n", write_termination="\n",
    timeout=60000)
print(generator.query("*IDN?"))
generator.write("*RST;*CLS")
generator.write("LIST:FREQ 100 MHZ,250 MHZ,433.92 MHZ,868.3 MHZ,2400 MHZ")
generator.write("LIST:POW -20,-15,-10,-15,-20")
generator.write("LIST:DWEL 0.5")  # seconds; one value serves every point
generator.write("FREQ:MODE LIST;:POW:MODE LIST")
print("points:", generator.query("LIST:POIN?"))
generator.write("INIT")
generator.query("*OPC?")  # answers when the list has run through
print("last tone:", generator.query("FREQ?;POW?"), "Hz; dBm, attenuator code",
      generator.query("TONE:CODE?"), "predicted", generator.query("TONE:LEV?"), "dBm")
error = generator.query("SYST:ERR?")
if not error.startswith("0,"):
    sys.exit(f"the instrument reported: {error}")
