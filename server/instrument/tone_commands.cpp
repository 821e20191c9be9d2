// VarnelDevice's single tone and the instrument itself: FREQ and POW, the tone queries, *IDN?,
// *RST and *TST?.
#include <string>

#include "level_prediction.h"
#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Result;

// The bits of the *TST? answer: what failed.
constexpr int kSelfTestLink = 1;   // the instrument did not answer a read of its memory
constexpr int kSelfTestImage = 2;  // the calibration image is not whole, or not plausible

Result NoToneYet() {
  return Result::Fail(scpi::Error::kSettingsConflict, "no tone was set since the server started");
}

}  // namespace

void VarnelDevice::Identify(Call &call) {
  call.Reply(Result::Answer(std::string(InstrumentInUse().maker) + "," +
                            std::string(InstrumentInUse().model) + "," + facts_.serial + "," +
                            facts_.softwareVersion));
}

void VarnelDevice::AnswerOptions(Call &call) { call.Reply(Result::Answer("0")); }

// Any sweep ends first: its end is the tone before the default one, as the worker runs in order.
void VarnelDevice::Reset(Call &call) {
  TellStarterOfEnd(call.caller, "*RST");
  StopSweep();
  continuous_ = false;
  settings_ = DefaultSettings();
  Deliver(call, DueTone::kSet);
}

// The link is tested by a read of the calibration memory, so that a test never sets a tone (on a
// fresh server none went out yet). A running sweep holds the worker until it ends, and its tones
// test the link as they go out: its last one tells. While the instrument is away the link fails.
void VarnelDevice::SelfTest(Call &call) {
  const int image = CalibrationPlausible() ? 0 : kSelfTestImage;
  const auto answer = [image](bool linkWorks) {
    return Result::Answer(std::to_string(image | (linkWorks ? 0 : kSelfTestLink)));
  };
  if (sweep_ || linkLost_) return call.Reply(answer(!linkFailed_ && !linkLost_));
  CheckLinkOnWorker(
      [done = std::move(call.done), answer](bool answered) { done(answer(answered)); });
}

void VarnelDevice::CheckLinkOnWorker(std::function<void(bool answered)> then) {
  worker_.Submit([this, then = std::move(then)]() mutable -> InstrumentWorker::Completion {
    const LinkCheck check = checkLink_();
    return [this, check, then = std::move(then)] {
      if (check.linkLost) LinkWentAwayWhen("at *TST?'s read of the calibration memory");
      then(check.answered);
      if (onToneDone) onToneDone();
    };
  });
}

void VarnelDevice::SetFrequency(Call &call) {
  settings_.frequencyHz = std::get<double>(call.value);
  Deliver(call, DueTone::kSetKeepingLevel);
}

void VarnelDevice::SetLevel(Call &call) {
  settings_.levelDbm = std::get<double>(call.value);
  Deliver(call, DueTone::kSet);
}

void VarnelDevice::AnswerWireFrequency(Call &call) {
  call.Reply(Result::Answer(HzText(wire_.tone.tenHzSteps)));
}

void VarnelDevice::AnswerToneCode(Call &call) {
  if (!present_) return call.Reply(NoToneYet());
  call.Reply(Result::Answer(std::to_string(present_->code)));
}

void VarnelDevice::AnswerToneLevel(Call &call) {
  if (!present_) return call.Reply(NoToneYet());
  call.Reply(
      Result::Answer(scpi::FormatNumber(sweeplib::CalibrationLevel(present_->predictedDbm))));
}

void VarnelDevice::AnswerCalibrationData(Call &call) {
  call.Reply(Result::Answer(scpi::DefiniteLengthBlock(
      {reinterpret_cast<const char *>(facts_.image.data()), facts_.image.size()})));
}

}  // namespace varnel::serve
