#include "instrument_return.h"

namespace varnel::serve {

LinkReopening ReopeningOf(InstrumentLink &link) {
  return {
      .reopen = [&link](const std::string &serial) { return link.Reopen(serial); },
      .openedSerial = [&link] { return link.Serial(); },
      .readCalibration = [&link]() -> std::optional<sweeplib::ImageBytes> {
        if (link.ReadCalibration() != kCalibrationImageSize) return std::nullopt;
        return link.Image();
      },
  };
}

// The serial decides: another instrument plugged in meanwhile is not listed under it, so the
// reopen finds nothing and the look ends here.
std::optional<InstrumentBack> LookOnce(const LinkReopening &link, const ToneSetter &setTone,
                                       const LookFor &wanted) {
  if (link.reopen(wanted.serial) != 0) return std::nullopt;
  InstrumentBack back{link.openedSerial(), std::nullopt, {}};
  if (!wanted.keepImage) {
    back.image = link.readCalibration();
    if (!back.image) return std::nullopt;
  }
  back.tone = setTone(wanted.tenHzSteps, wanted.dbm);
  if (!back.tone.sent) return std::nullopt;
  return back;
}

}  // namespace varnel::serve
