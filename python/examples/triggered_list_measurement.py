#!/usr/bin/python3
"""A frequency response taken as measurement frameworks take one: the source steps through a
list one point per bus trigger, and each point is measured once its tone is set.

    varnel serve --image cal.bin &        # or the lab PC's service on port 5025
    python3 triggered_list_measurement.py [RESOURCE [CSV]]

RESOURCE defaults to TCPIP0::127.0.0.1::5025::SOCKET, CSV to response.csv. Replace
measure_point() with the reading of your detector, power meter or receiver; here it records the
level the instrument's calibration predicts for the tone that went out.
"""
import logging
import sys

from pymeasure.experiment import FloatParameter, IntegerParameter, Procedure, Results, Worker

from varnel_bench import InstrumentError, VarnelGenerator

log = logging.getLogger(__name__)


class FrequencyResponse(Procedure):
    resource = "TCPIP0::127.0.0.1::5025::SOCKET"
    start_mhz = FloatParameter("Start", units="MHz", default=100)
    stop_mhz = FloatParameter("Stop", units="MHz", default=1000)
    points = IntegerParameter("Points", default=10)
    level_dbm = FloatParameter("Level", units="dBm", default=-10)

    DATA_COLUMNS = ["Frequency (Hz)", "Level (dBm)", "Measured (dBm)"]

    def startup(self):
        self.generator = VarnelGenerator(self.resource)
        self.generator.reset()
        step = (self.stop_mhz - self.start_mhz) / max(self.points - 1, 1)
        self.frequencies = [round((self.start_mhz + k * step) * 1e6, -1)
                            for k in range(self.points)]
        self.generator.list_frequencies = self.frequencies
        self.generator.list_powers = [self.level_dbm] * self.points
        self.generator.frequency_mode = "list"
        self.generator.power_mode = "list"
        self.generator.trigger_source = "bus"
        self.generator.output_enabled = True
        self.generator.initiate()  # armed: nothing steps until the first trigger

    def execute(self):
        for index, hz in enumerate(self.frequencies):
            self.generator.trigger()
            self.generator.wait_for_operation()  # this point's tone is set
            self.emit("results", {"Frequency (Hz)": hz, "Level (dBm)": self.level_dbm,
                                  "Measured (dBm)": self.measure_point()})
            self.emit("progress", 100 * (index + 1) / len(self.frequencies))
            if self.should_stop():
                break

    def measure_point(self):
        return self.generator.predicted_power

    def shutdown(self):
        # The worker ends its recording after this: a failure here is logged, never raised.
        if hasattr(self, "generator"):
            try:
                self.generator.shutdown()
            except InstrumentError as error:
                log.error("the source could not be muted: %s", error)


def main():
    logging.basicConfig(level=logging.WARNING)
    FrequencyResponse.resource = sys.argv[1] if len(sys.argv) > 1 else FrequencyResponse.resource
    csv = sys.argv[2] if len(sys.argv) > 2 else "response.csv"
    procedure = FrequencyResponse()
    worker = Worker(Results(procedure, csv))
    worker.start()
    worker.join(timeout=600)
    if procedure.status != Procedure.FINISHED:
        sys.exit(f"the measurement did not finish; what was measured is in {csv}")
    print(f"{procedure.points} points written to {csv}")


if __name__ == "__main__":
    main()
