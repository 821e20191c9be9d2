// VarnelDevice's instrument lost and found again. A failed write marks the link lost: commands
// that need the instrument are refused and the questionable status shows it, while the worker
// looks for the same instrument once every kLookInterval, reopens it, reads its calibration
// again (unless the image is a saved one of the same serial), and sets the last tone again.
#include "varnel_device.h"

namespace varnel::serve {
namespace {

/// The instrument as the log and messages name it.
std::string InstrumentName(const std::string &serial) {
  return serial.empty() ? "the instrument (no serial number: the first one listed)"
                        : "the instrument " + serial;
}

}  // namespace

scpi::Result VarnelDevice::InstrumentAway() const {
  return scpi::Result::Fail(
      scpi::Error::kHardwareMissing,
      InstrumentName(facts_.serial) +
          " is away since the USB link was lost; the server looks for it every second "
          "(questionable status bit 9 is set until it is back)");
}

void VarnelDevice::LinkWentAway(Tone tone) {
  if (linkLost_) return;
  linkLost_ = true;
  continuous_ = false;
  armed_.reset();
  Log("the USB link to " + InstrumentName(facts_.serial) + " was lost at the tone of " +
      ToneText(tone.tenHzSteps, tone.dbm) + "; looking for it every second");
  // The tones queued before this loss fail on the worker first; nothing is queued after it.
  // When it is back, the tone set goes out, so that FREQ? and POW? tell what it has.
  const Tone set = ToneSet();
  const LookFor wanted{facts_.serial, facts_.imageSaved && !facts_.serial.empty(), set.tenHzSteps,
                       Asking().AskedDbm(set.tenHzSteps, set.dbm)};
  worker_.SubmitAfter(kLookInterval, [this, wanted] { return LookOnWorker(wanted); });
}

InstrumentWorker::Completion VarnelDevice::LookOnWorker(const LookFor &wanted) {
  std::optional<InstrumentBack> back = LookOnce(reopening_, setTone_, wanted);
  if (!back) {
    worker_.SubmitAfter(kLookInterval, [this, wanted] { return LookOnWorker(wanted); });
    return {};
  }
  return [this, back = std::move(*back)] { InstrumentReturned(back); };
}

void VarnelDevice::InstrumentReturned(const InstrumentBack &back) {
  linkLost_ = false;
  if (back.image) {
    facts_.image = *back.image;
    facts_.calibrationWhole = true;
  }
  const Tone set = ToneSet();
  ToneWentOut(set, Asking().AskedDbm(set.tenHzSteps, set.dbm), back.tone);
  Log(InstrumentName(back.serial) + " is back (" +
      (back.image ? "calibration read again" : "saved calibration image kept") + "); the tone of " +
      ToneText(set.tenHzSteps, set.dbm) + " set again");
  if (onToneDone) onToneDone();
}

void VarnelDevice::Log(const std::string &line) const {
  if (log) log(line);
}

}  // namespace varnel::serve
