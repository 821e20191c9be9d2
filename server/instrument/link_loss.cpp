// VarnelDevice's instrument lost and found again. A failed write marks the link lost: commands
// that need the instrument are refused and the questionable status shows it, while the worker
// looks for the same instrument (once every lookPace.interval, and at once when udev reports a
// device of its kind plugged in), reopens it, reads its calibration again (unless the image is a
// saved one of the same serial), and sets the last tone again.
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
  return scpi::Result::Fail(scpi::Error::kHardwareMissing,
                            InstrumentName(facts_.serial) +
                                " is away since the USB link was lost; the server looks for it " +
                                LookingHow() +
                                " (questionable status bit 9 is set until it is back)");
}

std::string VarnelDevice::LookingHow() const { return serve::LookingHow(lookPace); }

std::string LookingHow(const LookPace &pace) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pace.interval);
  const std::string timed = seconds.count() == 1
                                ? std::string("every second")
                                : "every " + std::to_string(seconds.count()) + " s";
  return pace.onArrivals ? "as udev reports a USB device of its kind plugged in, and " + timed
                         : timed;
}

void VarnelDevice::LinkWentAway(Tone tone) {
  LinkWentAwayWhen("at the tone of " + ToneText(tone.tenHzSteps, tone.dbm));
}

void VarnelDevice::LinkWentAwayWhen(const std::string &when) {
  if (linkLost_) return;
  linkLost_ = true;
  continuous_ = false;
  armed_.reset();
  Log("the USB link to " + InstrumentName(facts_.serial) + " was lost " + when +
      "; looking for it " + LookingHow());
  // The tones queued before this loss fail on the worker first; nothing is queued after it.
  // When it is back, the tone set goes out, so that FREQ? and POW? tell what it has.
  const Tone set = ToneSet();
  search_ = std::make_shared<Search>(
      Search{{facts_.serial, facts_.imageSaved && !facts_.serial.empty(), set.tenHzSteps,
              Asking().AskedDbm(set.tenHzSteps, set.dbm)}});
  worker_.SubmitAfter(lookPace.interval,
                      [this, search = search_] { return TimedLookOnWorker(search); });
}

void VarnelDevice::InstrumentMayBeBack(const std::string &what) {
  if (!linkLost_ || arrivalLookQueued_) return;
  arrivalLookQueued_ = true;
  Log("udev: " + what + " was plugged in; looking for " + InstrumentName(facts_.serial) + " now");
  worker_.Submit([this, search = search_] { return ArrivalLookOnWorker(search); });
}

std::optional<InstrumentBack> VarnelDevice::LookOnWorker(Search &search) {
  if (search.found) return std::nullopt;
  std::optional<InstrumentBack> back = LookOnce(reopening_, setTone_, search.wanted);
  search.found = back.has_value();
  return back;
}

InstrumentWorker::Completion VarnelDevice::TimedLookOnWorker(
    const std::shared_ptr<Search> &search) {
  if (search->found) return {};
  std::optional<InstrumentBack> back = LookOnWorker(*search);
  if (!back) {
    worker_.SubmitAfter(lookPace.interval, [this, search] { return TimedLookOnWorker(search); });
    return {};
  }
  return [this, back = std::move(*back)] { InstrumentReturned(back, "found by the timed look"); };
}

InstrumentWorker::Completion VarnelDevice::ArrivalLookOnWorker(
    const std::shared_ptr<Search> &search) {
  std::optional<InstrumentBack> back = LookOnWorker(*search);
  return [this, back = std::move(back)] {
    arrivalLookQueued_ = false;
    if (back) return InstrumentReturned(*back, "found on udev's arrival");
    // Another device of its kind, or one that cannot be opened yet: the operator should know
    // why an instrument plugged in is not served.
    if (linkLost_) {
      Log("the device udev reported is not " + InstrumentName(facts_.serial) +
          ", or would not open; looking for it " + LookingHow());
    }
  };
}

void VarnelDevice::InstrumentReturned(const InstrumentBack &back, const std::string &how) {
  linkLost_ = false;
  if (back.image) {
    facts_.image = *back.image;
    facts_.calibrationWhole = true;
  }
  const Tone set = ToneSet();
  ToneWentOut(set, Asking().AskedDbm(set.tenHzSteps, set.dbm), back.tone);
  Log(InstrumentName(back.serial) + " is back (" +
      (back.image ? "calibration read again" : "saved calibration image kept") + "); the tone of " +
      ToneText(set.tenHzSteps, set.dbm) + " set again (" + how + ")");
  if (onToneDone) onToneDone();
}

void VarnelDevice::Log(const std::string &line) const {
  if (log) log(line);
}

}  // namespace varnel::serve
