// varnel_device.h - the instrument as the remote-control sessions see it: the command table of
// its own commands and what each does. One object serves every connection; it lives on the
// thread that owns the connections, keeps the settings and the present tone there, and hands
// every tone to the instrument worker, so that queries are answered at once while tones run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "image_file.h"
#include "instrument_worker.h"
#include "link_access.h"
#include "scpi/command_table.h"
#include "scpi/parameters.h"
#include "scpi/session.h"

namespace varnel::serve {

/// What the server learnt when it opened the instrument.
struct InstrumentFacts {
  std::string serial;
  std::string softwareVersion;
  cli::ImageBytes image;
  bool calibrationWhole = false;
};

/// What became of one tone: whether both commands went out, and what the library says the
/// instrument now has.
struct ToneOutcome {
  bool sent = false;
  std::optional<PresentTone> present;
};

/// Sets one tone; runs on the worker thread. The server's sets it through the library's
/// internal interface (SetExportedTone); tests may put in their own.
using ToneSetter = std::function<ToneOutcome(std::uint32_t tenHzSteps, double dbm)>;

/// The tone through the library: SetExportedTone, then ExportedPresentTone.
ToneOutcome SetToneThroughLibrary(std::uint32_t tenHzSteps, double dbm);

class VarnelDevice : public scpi::Device {
 public:
  // The state after *RST, and the one before the first tone: the window's single-tone defaults.
  static constexpr std::uint32_t kDefaultTenHzSteps = 50'000'000;  // 500 MHz
  static constexpr double kDefaultDbm = -10.0;

  VarnelDevice(InstrumentFacts facts, InstrumentWorker& worker, ToneSetter setTone);

  /// This instrument's commands (the common ones the session answers itself are not in it).
  static const scpi::CommandTable& Commands();

  void Execute(const scpi::CommandRow& row, const scpi::MessageUnit& unit,
               std::function<void(scpi::Result)> done) override;
  bool OperationPending() const override { return false; }
  std::uint16_t OperationCondition() const override { return 0; }

  /// Called after each tone's completion has been handed to its session.
  std::function<void()> onToneDone;

 private:
  struct Tone {
    std::uint32_t tenHzSteps;
    double dbm;
  };

  scpi::Result Query(int id, const scpi::MessageUnit& unit) const;
  void SetFrequency(const scpi::MessageUnit& unit, std::function<void(scpi::Result)> done);
  void SetLevel(const scpi::MessageUnit& unit, std::function<void(scpi::Result)> done);
  void Reset(std::function<void(scpi::Result)> done);
  /// Hands `tone` to the worker; `done` gets the outcome, with `warning` queued as well when
  /// the tone went out.
  void SendTone(Tone tone, std::function<void(scpi::Result)> done, scpi::Result warning = {});
  /// The lowest and highest level the calibration predicts at the frequency, over every code.
  std::pair<double, double> LevelSpan(std::uint32_t tenHzSteps) const;
  scpi::Range LevelRange() const;

  InstrumentFacts facts_;
  InstrumentWorker& worker_;
  ToneSetter setTone_;
  Tone setting_{kDefaultTenHzSteps, kDefaultDbm};  // what the next tone is made from
  Tone sent_{kDefaultTenHzSteps, kDefaultDbm};     // the last tone that went out whole
  std::optional<PresentTone> present_;
};

}  // namespace varnel::serve
