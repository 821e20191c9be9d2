"""Triggered stepping over SCPI (TRIG:SOUR BUS): INIT arms, each *TRG or TRIG sets the next point,
*OPC? answers once that point's tone is on the wire, triggers sent back to back all go out in
order, and the -211 refusals; judged in the virtual instrument's frame log."""
from scpi_client import Client

MHZ = 100_000  # 10 Hz steps in one MHz
NOT_ARMED = ('-211,"Trigger ignored;no sweep is armed: INIT arms one, and a single sweep ends '
             'after its last point"')


def counts(server):
    return [count for count, _ in server.tones()]


def test_each_trigger_sets_its_point_before_opc_answers(instrument, server):
    instrument.write("TRIG:SOUR BUS;:LIST:FREQ 100MHZ,200MHZ,300MHZ;:FREQ:MODE LIST")
    assert instrument.query("INIT;*OPC?;:STAT:OPER:COND?") == "1;40", "armed, waiting"
    assert server.frames() == [], "INIT sets nothing: the first trigger sets the first point"
    for point, trigger in enumerate(["*TRG", "TRIG", "TRIG:SEQ:IMM"], start=1):
        assert instrument.query(trigger + ";*OPC?") == "1"
        # Read after the answer: the point's two frames were already in the log.
        assert counts(server) == [100 * MHZ, 200 * MHZ, 300 * MHZ][:point], trigger
    assert instrument.query("STAT:OPER:COND?;:TONE:FREQ?") == "0;300000000", "ended on its last"
    assert instrument.query("FREQ?") == "500000000", "the tone set is not a point of the list"
    instrument.write("*TRG")
    assert instrument.query("SYST:ERR?") == NOT_ARMED
    assert len(server.tones()) == 3


def test_triggers_sent_back_to_back_all_reach_the_wire_in_order(server):
    client = Client(server)
    hz = [10 * k for k in range(1, 9)]
    client.send("TRIG:SOUR BUS;:LIST:FREQ " + ",".join(f"{f}MHZ" for f in hz) +
                ";:FREQ:MODE LIST;:INIT")
    # Eight triggers in one write: each tone takes its 35 ms on the link, so they queue.
    client.send(b"*TRG\n" * 8 + b"*OPC?\n")
    assert client.read_line() == "1"
    assert counts(server) == [f * MHZ for f in hz]
    starts = [f.microseconds for f in server.frames() if f.kind == "FREQ"]
    assert starts == sorted(starts)
    assert client.query("SYST:ERR:COUN?") == "0"
    client.close()


def test_continuous_triggered_list_wraps_and_abort_disarms(instrument, server):
    instrument.write("TRIG:SOUR BUS;:LIST:FREQ 10MHZ,20MHZ;COUN 2;:FREQ:MODE LIST;:INIT:CONT ON")
    for _ in range(5):
        assert instrument.query("*TRG;*OPC?") == "1"
    assert counts(server) == [10 * MHZ, 20 * MHZ, 10 * MHZ, 20 * MHZ, 10 * MHZ]
    instrument.write("ABOR;*TRG")
    assert instrument.query("SYST:ERR?") == NOT_ARMED
    assert instrument.query("STAT:OPER:COND?;:INIT:CONT?") == "0;0"
    assert len(server.tones()) == 5


def test_list_count_repeats_a_triggered_list_then_ends(instrument, server):
    instrument.write("TRIG:SOUR BUS;:LIST:FREQ 10MHZ,20MHZ;COUN 2;:FREQ:MODE LIST;:INIT")
    assert instrument.query("*TRG;*TRG;*TRG;*TRG;*OPC?") == "1"
    assert counts(server) == [10 * MHZ, 20 * MHZ] * 2
    instrument.write("*TRG")
    assert instrument.query("SYST:ERR?") == NOT_ARMED


def test_trigger_with_immediate_source_is_ignored(instrument, server):
    instrument.write("LIST:FREQ 10MHZ,20MHZ;:FREQ:MODE LIST;*TRG")
    assert instrument.query("SYST:ERR?") == (
        '-211,"Trigger ignored;TRIG:SOUR is IMM: sweeps step by their dwell (TRIG:SOUR BUS, '
        'then INIT, arms one for triggers)"')
    assert server.frames() == []


def test_unplug_at_a_triggered_point_disarms_with_an_error_for_its_trigger(start_server):
    # The second point's frequency frame is the third frame: its write fails.
    server = start_server(env={"VARNEL_SIM_FAULT": "unplug-after=2"})
    client = Client(server)
    client.send("TRIG:SOUR BUS;:LIST:FREQ 10MHZ,20MHZ,30MHZ;:FREQ:MODE LIST;:INIT")
    assert client.query("*TRG;*OPC?") == "1"
    assert client.query("*TRG;*OPC?") == "1", "a failed point ends the wait too"
    assert client.query("SYST:ERR?").startswith(
        '-241,"Hardware missing;the instrument did not take the tone of 20000000 Hz')
    assert client.query("STAT:OPER:COND?;:STAT:QUES:COND?") == "0;512", "disarmed, link lost"
    client.send("*TRG")
    assert client.query("SYST:ERR?").startswith('-241,"Hardware missing;the instrument')
    assert counts(server) == [10 * MHZ]
    client.close()
