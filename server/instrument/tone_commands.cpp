// VarnelDevice's single tone and the instrument itself: FREQ and POW, the tone queries, *IDN?,
// *RST and *TST?.
#include <string>

#include "varnel_device.h"

namespace varnel::serve {
namespace {

using scpi::Result;

// The bits of the *TST? answer: what failed.
constexpr int kSelfTestLink = 1;   // the tone sent again did not go out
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
  SendTone(std::move(call.done));
}

// The link is tested by sending the last tone again (the default one when none went out since
// the server started), which changes nothing at the output; during a sweep, whose tones hold the
// worker, its last tone tells, and while the instrument is away the link fails.
void VarnelDevice::SelfTest(Call &call) {
  const int image = CalibrationPlausible() ? 0 : kSelfTestImage;
  const auto answer = [image](bool linkWorks) {
    return Result::Answer(std::to_string(image | (linkWorks ? 0 : kSelfTestLink)));
  };
  if (sweep_ || linkLost_) return call.Reply(answer(!linkFailed_ && !linkLost_));
  Transmit(wire_.tone, [done = std::move(call.done), answer](const ToneOutcome &outcome) {
    done(answer(outcome.sent));
  });
}

void VarnelDevice::SetFrequency(Call &call) {
  settings_.frequencyHz = std::get<double>(call.value);
  SendToneKeepingLevel(std::move(call.done));
}

void VarnelDevice::SetLevel(Call &call) {
  settings_.levelDbm = std::get<double>(call.value);
  SendTone(std::move(call.done));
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
  call.Reply(Result::Answer(scpi::FormatNumber(CalibrationLevel(present_->predictedDbm))));
}

void VarnelDevice::AnswerCalibrationData(Call &call) {
  call.Reply(Result::Answer(scpi::DefiniteLengthBlock(
      {reinterpret_cast<const char *>(facts_.image.data()), facts_.image.size()})));
}

}  // namespace varnel::serve
