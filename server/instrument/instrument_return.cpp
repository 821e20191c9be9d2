#include "instrument_return.h"

#include "link_access.h"

namespace varnel::serve {

LinkReopening ReopeningThroughLibrary() {
  return {
      .reopen = [](const std::string &serial) { return ReopenLinkToSerial(serial); },
      .openedSerial = LinkSerial,
      .readCalibration = []() -> std::optional<sweeplib::ImageBytes> {
        if (ReadLinkCalibration() != kCalibrationImageSize) return std::nullopt;
        return LinkCalibrationImage();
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
