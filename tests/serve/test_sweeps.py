"""Sweeps and lists over SCPI: the tones in the instrument's log, waiting with *OPC?, ABORt,
continuous looping, refusals, and an instrument unplugged mid-list."""
import time

import pytest

from test_faults import Client

MHZ = 100_000  # 10 Hz steps in one MHz


def counts(server):
    return [count for count, _ in server.tones()]


def freq_starts(server):
    return [f.microseconds for f in server.frames() if f.kind == "FREQ"]


def test_list_sweep_waited_for_with_opc(instrument, server):
    instrument.write("LIST:FREQ 100MHZ,200 MHZ,0.3GHZ;POW -10,-12.5,-15;DWEL 0.05")
    instrument.write("FREQ:MODE LIST;:POW:MODE LIST;:LIST:POIN?")
    assert instrument.read() == "3"
    instrument.write("*CLS;INIT")
    assert instrument.query("*OPC?") == "1"
    assert counts(server) == [100 * MHZ, 200 * MHZ, 300 * MHZ]
    assert instrument.query("TONE:FREQ?") == "300000000", "the output holds the last point"
    assert abs(float(instrument.query("TONE:LEV?")) + 15) <= 0.5
    assert instrument.query("FREQ?;POW?") == "500000000;-10", "the tone set is not a point"
    assert instrument.query("STAT:OPER:EVEN?;COND?") == "8;0", "the sweep ran and ended"
    starts = freq_starts(server)
    # Tone k goes out on the grid k x dwell after the first frame, never before.
    assert all(start - starts[0] >= k * 50_000 for k, start in enumerate(starts)), starts


def test_an_ended_sweep_holds_its_last_point_and_keeps_the_tone_set(instrument, server):
    instrument.write("FREQ 500 MHZ;:FREQ:STAR 100 MHZ;STOP 300 MHZ;STEP 100 MHZ;MODE SWE")
    assert instrument.query("SWE:DWEL MIN;:INIT;*OPC?") == "1"
    assert counts(server)[-3:] == [100 * MHZ, 200 * MHZ, 300 * MHZ]
    assert instrument.query("FREQ?;:TONE:FREQ?") == "500000000;300000000"
    # What *SAV stores is what FREQ? answers, never the sweep's point.
    assert instrument.query("*SAV 1;*OPC?") == "1"
    saved = (server.folder / "state" / "varnel" / "saved-states-VSIM0001.txt").read_text()
    assert "\nfrequency_hz = 500000000\n" in saved, saved
    # The output switch moves the attenuator at the frequency on the wire: no retune to FREQ.
    for switch in ("OUTP OFF", "OUTP ON"):
        before = len(server.frames())
        assert instrument.query(switch + ";*OPC?") == "1"
        assert [f.kind for f in server.frames()[before:]] == ["ATTN"], switch
        assert instrument.query("TONE:FREQ?") == "300000000", switch


def test_frequency_sweep_steps_as_the_window(instrument, server):
    instrument.write("POW -10;:FREQ:STAR 100 MHZ;STOP 130.5 MHZ;STEP 10 MHZ;MODE SWE")
    instrument.write("SWE:DWEL MIN;POIN?")
    assert instrument.read() == "4"
    instrument.write("INIT")
    assert instrument.query("*OPC?") == "1"
    assert counts(server)[-4:] == [100 * MHZ, 110 * MHZ, 120 * MHZ, 130 * MHZ]


def test_level_sweep_at_the_set_frequency(instrument, server):
    instrument.write("FREQ 1 GHZ;:POW:STAR -20;STOP -17;STEP 1;MODE SWE;:SWE:DWEL MIN")
    instrument.write("INIT;*WAI")
    assert instrument.query("POW?;:TONE:FREQ?") == "-10;1000000000", "the level set is kept"
    assert abs(float(instrument.query("TONE:LEV?")) + 17) <= 0.5, "the output holds the last"
    tones = server.tones()[-4:]
    assert {count for count, _ in tones} == {1000 * MHZ}
    assert len({code for _, code in tones}) == 4, "each level its own code"


def test_a_level_sweep_straight_after_reset_is_within_reach(instrument, server):
    assert instrument.query("*RST;:POW:MODE SWE;:INIT;*OPC?") == "1"
    assert instrument.query("SYST:ERR?") == '0,"No error"', "no level missed, nothing refused"
    assert len(server.tones()) == 1 + 21, "the reset's tone, then -20 to 0 dBm"


def test_sweep_levels_are_taken_as_sent(instrument, server):
    instrument.write("POW -20.5")
    code_of_the_level = int(instrument.query("TONE:CODE?"))
    assert instrument.query("*RST;:POW:STAR -20.5;STOP -19;STEP 0.5 DB;:POW:STAR?;STEP?") == \
        "-20.5;0.5"
    before = len(server.frames())
    assert instrument.query("POW:MODE SWE;:SWE:DWEL MIN;:INIT;*OPC?") == "1"
    sweep = server.frames()[before:]
    assert [f.kind for f in sweep] == ["ATTN"] * 4, "-20.5 to -19 in half dB"
    assert sweep[0].value == code_of_the_level
    assert instrument.query("SYST:ERR:COUN?") == "0"


def test_continuous_sweep_loops_until_aborted(instrument, server):
    instrument.write("LIST:FREQ 10MHZ,20MHZ;DWEL MIN;:FREQ:MODE LIST;:INIT:CONT ON")
    assert instrument.query("*OPC?") == "1", "a continuous sweep is no pending operation"
    server.wait_for_tones(6)
    instrument.write("FREQ 1 MHZ")
    assert instrument.query("SYST:ERR?").startswith('-221,"Settings conflict;a sweep is running')
    instrument.write("INIT")
    assert instrument.query("SYST:ERR?").startswith("-213,")
    assert instrument.query("STAT:OPER:COND?") == "8"
    instrument.write("ABOR")
    assert instrument.query("STAT:OPER:COND?;:INIT:CONT?") == "0;0", "ABORt ends continuous mode"
    seen = counts(server)
    assert len(seen) >= 6 and seen[:6] == [10 * MHZ, 20 * MHZ] * 3
    instrument.write("FREQ 1 MHZ")
    assert instrument.query("SYST:ERR:COUN?") == "0"


def test_continuous_start_while_another_client_stops_runs_once_the_stop_ends(server):
    stopper, starter = Client(server), Client(server)
    for attempt in range(5):
        stopper.send("LIST:FREQ 10MHZ,20MHZ;DWEL MIN;:FREQ:MODE LIST;:INIT:CONT ON")
        assert stopper.query("*OPC?;:STAT:OPER:COND?") == "1;8"
        stopper.send("INIT:CONT OFF;*OPC?")
        time.sleep(0.002)
        starter.send("INIT:CONT ON;*OPC?")
        assert (stopper.read_line(), starter.read_line()) == ("1", "1"), attempt
        # Whichever came last holds, and the generator does as INIT:CONT? says.
        state = starter.query("INIT:CONT?;:STAT:OPER:COND?;:SYST:ERR:COUN?")
        assert state in ("1;8;0", "0;0;0"), f"try {attempt}: {state}"
        assert stopper.query("ABOR;*OPC?;:SYST:ERR:COUN?") == "1;0"
        if state.startswith("1;"):
            # The starter's sweep, ended by the stopper's ABOR: said in the starter's queue.
            ended = starter.query("SYST:ERR?")
            assert ended.startswith('203,"Operation ended by another client;') and \
                f"127.0.0.1:{stopper.socket.getsockname()[1]}" in ended, ended
        assert starter.query("SYST:ERR:COUN?") == "0"
    stopper.close()
    starter.close()


@pytest.mark.parametrize("setup, refusal, detail", [
    ("FREQ:MODE CW;:POW:MODE CW", '-221,"Settings conflict;', "nothing to sweep"),
    ("FREQ:MODE SWE;:POW:MODE SWE", '-221,"Settings conflict;', "cannot run together"),
    ("LIST:FREQ 1MHZ,2MHZ,3MHZ;POW -10,-11;:FREQ:MODE LIST;:POW:MODE LIST",
     '-226,"Lists not same length;', "3 points, 2 levels and 1 dwell times"),
    ("LIST:FREQ 1MHZ;POW 30;:FREQ:MODE LIST;:POW:MODE LIST", '-221,"Settings conflict;',
     "list point 1: 30 dBm lies outside"),
    ("LIST:POW -10,-100;:POW:MODE LIST", '-221,"Settings conflict;',
     "list point 2: -100 dBm lies outside"),
])
@pytest.mark.parametrize("start", ["INIT", "INIT:CONT ON"])
def test_sweeps_that_cannot_run_are_refused(instrument, server, setup, refusal, detail, start):
    instrument.write(setup)
    instrument.write(start)
    error = instrument.query("SYST:ERR?")
    assert error.startswith(refusal) and detail in error, error
    assert error.endswith('; nothing was started"'), error
    assert instrument.query("INIT:CONT?;:STAT:OPER:COND?") == "0;0", "nothing left running"
    assert server.frames() == []


def test_reset_ends_a_running_sweep(instrument, server):
    instrument.write("LIST:FREQ 10MHZ,20MHZ;DWEL 1;:FREQ:MODE LIST;:INIT")
    instrument.write("*RST")
    assert instrument.query("STAT:OPER:COND?;:FREQ?;:FREQ:MODE?") == "0;500000000;CW"
    assert counts(server)[-1] == 500 * MHZ


def test_client_leaving_mid_sweep_leaves_it_to_others(server):
    starter, other = Client(server), Client(server)
    starter.send("LIST:FREQ 10MHZ,20MHZ;DWEL MIN;:FREQ:MODE LIST;:INIT:CONT ON")
    assert starter.query("*OPC?") == "1"
    starter.close()
    time.sleep(0.1)
    assert other.query("STAT:OPER:COND?") == "8"
    assert other.query("ABOR;*OPC?") == "1"
    assert other.query("STAT:OPER:COND?;:SYST:ERR:COUN?") == "0;0"
    other.close()


def test_a_sweep_ended_by_another_client_is_said_to_its_starter(server):
    starter, other = Client(server), Client(server)
    starter.send("LIST:FREQ 10MHZ,20MHZ;DWEL 1;:FREQ:MODE LIST;:INIT")
    assert other.query("STAT:OPER:COND?") == "8"
    other.send("ABOR")
    assert starter.query("*OPC?") == "1", "the wait ends with the sweep"
    assert starter.query("SYST:ERR?") == (
        '203,"Operation ended by another client;the sweep this connection started was ended by '
        f'ABOR from 127.0.0.1:{other.socket.getsockname()[1]}"')
    assert int(starter.query("STAT:OPER?")) & 512, "latched in the operation event register"
    assert starter.query("*ESR?") == "0", "a warning is no error"
    assert other.query("SYST:ERR:COUN?") == "0"
    starter.close()
    other.close()


def test_unplug_mid_list_stops_it_with_an_error_for_its_starter(start_server):
    # The third tone's frequency frame is the fifth frame: its write fails.
    server = start_server(env={"VARNEL_SIM_FAULT": "unplug-after=4"})
    starter, other = Client(server), Client(server)
    starter.send("LIST:FREQ 10MHZ,20MHZ,30MHZ,40MHZ;DWEL MIN;:FREQ:MODE LIST")
    assert starter.query("INIT;*OPC?") == "1"
    assert counts(server) == [10 * MHZ, 20 * MHZ]
    assert starter.query("SYST:ERR?").startswith(
        '-241,"Hardware missing;the sweep stopped: the instrument did not take the tone of '
        '30000000 Hz')
    assert other.query("SYST:ERR:COUN?") == "0"
    assert other.query("STAT:OPER:COND?;:TONE:FREQ?;:FREQ?") == "0;20000000;500000000"
    starter.close()
    other.close()


def test_example_script_runs_its_list(server):
    import pathlib
    import subprocess
    import sys

    script = pathlib.Path(__file__).parents[2] / "examples" / "scpi_list_sweep.py"
    run = subprocess.run([sys.executable, str(script), "127.0.0.1", str(server.port)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert "points: 5" in run.stdout
    assert counts(server)[-5:] == [100 * MHZ, 250 * MHZ, 43_392_000, 86_830_000, 2400 * MHZ]


def test_missed_levels_of_a_sweep_are_said_once(instrument, server):
    instrument.write("FREQ 100 MHZ")
    lowest_there = float(instrument.query("POW? MIN"))
    instrument.write("FREQ 4400 MHZ")
    lowest_here = float(instrument.query("POW? MIN"))
    assert lowest_here < lowest_there - 0.5, "the sim's calibration reaches lower at 4400 MHz"
    instrument.write("POW MIN;:FREQ:STAR 100 MHZ;STOP 4400 MHZ;STEP 1000 MHZ;MODE SWE")
    assert instrument.query("SWE:DWEL MIN;:INIT;*OPC?") == "1"
    assert len(server.tones()) == 3 + 5
    warning = instrument.query("SYST:ERR?")
    assert warning.startswith('201,"Level not reached;the sweep\'s level'), warning
    assert "is not reached within 0.5 dB at 100000000 Hz" in warning
    assert instrument.query("SYST:ERR?") == '0,"No error"', "said once per sweep"


def test_sigterm_while_clients_sweep_abort_and_query_ends_cleanly(server):
    """Every thread of the server busy at once (a continuous list on the worker, starts and
    aborts from one client, queries from others) when SIGTERM comes: it ends with status 0, and
    no client is left without the answers to what it sent before."""
    import signal
    import threading

    sweeper, aborter = Client(server), Client(server)
    askers = [Client(server) for _ in range(3)]
    sweeper.send("LIST:FREQ 10MHZ,20MHZ,30MHZ;DWEL MIN;:FREQ:MODE LIST;:INIT:CONT ON")
    failures = []

    def abort_and_restart():
        for _ in range(30):
            if aborter.query("ABOR;*OPC?") != "1" or aborter.query("INIT:CONT ON;*OPC?") != "1":
                failures.append("the aborting client lost an answer")
                return

    def ask(client):
        for _ in range(60):
            answer = client.query("STAT:OPER:COND?;:LIST:POIN?")
            if answer not in ("0;3", "8;3"):
                failures.append(answer)
                return

    threads = [threading.Thread(target=abort_and_restart)]
    threads += [threading.Thread(target=ask, args=(client,)) for client in askers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=60)
    assert failures == []
    server.wait_for_tones(3)
    assert aborter.query("INIT:CONT ON;*OPC?") == "1"
    assert server.stop(signal.SIGTERM) == 0, server.log()
    assert "stopping on signal 15" in server.log()
    for client in (sweeper, aborter, *askers):
        client.close()


def test_centre_and_span_keep_start_and_stop_consistent(instrument, server):
    instrument.write("FREQ:CENT 1 GHZ;SPAN 300 MHZ")
    assert instrument.query("FREQ:STAR?;STOP?") == "850000000;1150000000"
    instrument.write("FREQ:STAR 950 MHZ")
    assert instrument.query("FREQ:CENT?;SPAN?") == "1050000000;200000000"
    instrument.write("FREQ:SPAN 100 MHZ;:SWE:POIN 3;DWEL MIN;:FREQ:MODE SWE")
    assert instrument.query("INIT;*OPC?") == "1"
    assert counts(server) == [1000 * MHZ, 1050 * MHZ, 1100 * MHZ]


def test_log_sweep_points_on_the_wire(instrument, server):
    instrument.write("FREQ:STAR 10 MHZ;STOP 1 GHZ;:SWE:POIN 5;SPAC LOG;DWEL MIN;:FREQ:MODE SWE")
    assert instrument.query("INIT;*OPC?") == "1"
    # 10 MHz x 10^(k/2), each rounded to the nearest 10 Hz.
    assert counts(server) == [1_000_000, 3_162_278, 10_000_000, 31_622_777, 100_000_000]


def test_down_sweep_runs_from_stop_to_start(instrument, server):
    instrument.write("FREQ:STAR 100 MHZ;STOP 130 MHZ;STEP 10 MHZ;:SWE:DIR DOWN;DWEL MIN")
    assert instrument.query("FREQ:MODE SWE;:INIT;*OPC?") == "1"
    assert counts(server) == [130 * MHZ, 120 * MHZ, 110 * MHZ, 100 * MHZ]


def test_least_dwell_and_sweep_time_follow_the_mode(instrument, server):
    # A dwell below the least is taken as sent; INIT judges it against the sweep it would run.
    assert instrument.query("SWE:DWEL? MIN;:SWE:DWEL 0.02;:SWE:DWEL?") == "0.035;0.02"
    assert instrument.query("SYST:ERR:COUN?") == "0"
    instrument.write("FREQ:STAR 100 MHZ;STOP 130 MHZ;STEP 10 MHZ;MODE SWE;:SWE:DWEL MIN")
    assert instrument.query("SWE:DWEL?;TIME?") == "0;0.14", "MIN is 0: each step at the link's pace"
    assert instrument.query("INIT;*OPC?") == "1"
    starts = [f.microseconds for f in server.frames() if f.kind == "FREQ"]
    # At the least dwell each step still gets the link's whole tone time, never less.
    assert all(b - a >= 35_000 for a, b in zip(starts, starts[1:])), starts
    instrument.write("FREQ:MODE CW;:POW:MODE SWE")
    assert instrument.query("SWE:DWEL? MIN;:SWE:POIN?;:SWE:DWEL MIN;:SWE:TIME?") == \
        "0.005;21;0.105"


def test_a_dwell_the_mode_no_longer_allows_is_refused_at_init(instrument, server):
    instrument.write("POW:MODE SWE;:SWE:DWEL 5 MS;:POW:MODE CW;:FREQ:MODE SWE;:INIT")
    assert instrument.query("SYST:ERR?") == (
        '-222,"Data out of range;SWE:DWEL 0.005 S is below 0.035 S, the least dwell of this '
        'step (a step that changes the frequency sends the frequency and the attenuator frames; '
        '0 or MIN runs each step as short as the link allows); nothing was started"')
    assert server.frames() == []


def test_a_level_steps_dwell_is_judged_by_the_list_it_runs(instrument, server):
    assert instrument.query("FREQ 1 GHZ;*OPC?") == "1"
    before = len(server.frames())
    # Set while both modes are CW: nothing yet says which least applies.
    instrument.write("LIST:DWEL 0.005;:LIST:POW -10,-12,-14,-16;:POW:MODE LIST")
    assert instrument.query("INIT;*OPC?;:SYST:ERR:COUN?") == "1;0"
    steps = server.frames()[before:]
    assert [f.kind for f in steps] == ["ATTN"] * 4
    times = [f.microseconds for f in steps]
    assert all(later - earlier >= 5000 for earlier, later in zip(times, times[1:])), times
    before = len(server.frames())
    instrument.write("LIST:FREQ 100MHZ,200MHZ,300MHZ,400MHZ;:POW:MODE CW;:FREQ:MODE LIST;:INIT")
    assert instrument.query("SYST:ERR?") == (
        '-222,"Data out of range;LIST:DWEL (list point 1) 0.005 S is below 0.035 S, the least '
        'dwell of this step (a step that changes the frequency sends the frequency and the '
        'attenuator frames; 0 or MIN runs each step as short as the link allows); nothing was '
        'started"')
    assert len(server.frames()) == before


def test_list_count_runs_the_list_that_many_times(instrument, server):
    instrument.write("LIST:FREQ 10MHZ,20MHZ,30MHZ;DWEL MIN;COUN 2;:FREQ:MODE LIST")
    assert instrument.query("LIST:COUN?;:INIT;*OPC?") == "2;1"
    assert counts(server) == [10 * MHZ, 20 * MHZ, 30 * MHZ] * 2
