// varnel_device.h - the instrument as the remote-control sessions see it: the command table of
// its own commands and what each does. One object serves every connection; it lives on the
// thread that owns the connections, keeps the settings and the present tone there, and hands
// every tone to the instrument worker, so that queries are answered at once while tones run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "calibration_image_file.h"
#include "exact_sequence.h"
#include "instrument_model.h"
#include "instrument_tone.h"
#include "instrument_worker.h"
#include "link_access.h"
#include "paced_sweep.h"
#include "scpi/command_table.h"
#include "scpi/parameters.h"
#include "scpi/session.h"

namespace varnel::serve {

/// What the server learnt when it opened the instrument.
struct InstrumentFacts {
  std::string serial;
  std::string softwareVersion;
  sweeplib::ImageBytes image;
  bool calibrationWhole = false;
};

class VarnelDevice : public scpi::Device {
 public:
  // The state after *RST, and the one before the first tone: the instrument model's default tone,
  // which the window's single-tone fields also start from.
  static constexpr std::uint32_t kDefaultTenHzSteps = DefaultToneSteps();
  static constexpr double kDefaultDbm = InstrumentInUse().defaultTone.dbm;

  VarnelDevice(InstrumentFacts facts, InstrumentWorker &worker, ToneSetter setTone);

  /// This instrument's commands (the common ones the session answers itself are not in it).
  static const scpi::CommandTable &Commands();

  void Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit,
               std::function<void(scpi::Result)> done,
               std::function<void(scpi::Result)> later) override;
  /// A single sweep (not a continuous one) is running.
  bool OperationPending() const override { return sweep_ != nullptr && !continuous_; }
  std::uint16_t OperationCondition() const override;
  /// kQuestionablePower while the level of the last tone that went out lies beyond what the
  /// calibration reaches at its frequency (the nearest level went out instead).
  std::uint16_t QuestionableCondition() const override;

  /// Ends a running sweep after the tone in hand (at shutdown, *RST, ABORt); a start asked for
  /// while it was stopping is given up.
  void StopSweep();

  /// Called on the owning thread after each tone's completion has been handed on, and when a
  /// sweep starts or ends: the sessions may go on.
  std::function<void()> onToneDone;

  struct Tone {
    std::uint32_t tenHzSteps;
    double dbm;
  };
  using Done = std::function<void(scpi::Result)>;
  /// The sweep settings: what FREQ:MODE, POW:MODE and their STARt, STOP, STEP, SWEep:DWELl
  /// and the LIST values hold.
  struct SweepSettings {
    enum class Mode { kFixed, kSweep, kList };
    Mode frequencyMode = Mode::kFixed;
    Mode levelMode = Mode::kFixed;
    double startHz = 100e6;
    double stopHz = 500e6;
    double stepHz = 10e6;
    double startDbm = -30;
    double stopDbm = -10;
    double stepDbm = 1;
    double dwellS = 0.1;
    std::vector<double> listHz;
    std::vector<double> listDbm;
    std::vector<double> listDwellS;
  };
  /// A start (INIT or INIT:CONT ON) asked for while a sweep was stopping: it is carried out
  /// once the stop is complete.
  struct DeferredStart {
    bool continuous;
    Done done;
    Done later;
  };
  /// A running sweep: how to stop it, whether it was asked to, and who waits for its end.
  struct RunningSweep {
    std::shared_ptr<SweepStop> stop = std::make_shared<SweepStop>();
    bool stopping = false;
    std::vector<Done> waitingForEnd;
    std::vector<DeferredStart> startsAfterEnd;
  };

 private:
  scpi::Result Query(int id, const scpi::MessageUnit &unit) const;
  /// The sweep commands (varnel_device_sweeps.cpp). \returns false for a row that is not one.
  bool ExecuteSweepCommand(int id, const scpi::MessageUnit &unit, Done &done, Done &later);
  scpi::Result SweepQuery(int id) const;
  scpi::Result SetSweepValue(int id, const scpi::MessageUnit &unit);
  scpi::Result SetList(int id, const scpi::MessageUnit &unit);
  /// Keeps a start for the end of a sweep being stopped. \returns whether it did.
  bool DeferredWhileStopping(bool continuous, Done &done, Done &later);
  void Initiate(Done done, Done later);
  /// INIT:CONT ON: starts a sweep unless one runs (which then ends as it was started).
  void StartContinuous(Done done, Done later);
  void Abort(Done done);
  /// The plan INIT runs with the present settings, or the conflict that keeps it from running.
  std::variant<std::unique_ptr<sweeplib::ExactSequence>, scpi::Result> Plan() const;
  std::variant<std::unique_ptr<sweeplib::ExactSequence>, scpi::Result> ListPlan() const;
  void StartSweep(std::unique_ptr<sweeplib::ExactSequence> plan, Done later);
  void SweepEnded(const SweepEnd &end, const Done &later);
  /// Queues -221 through `later` when the tone's predicted level misses its level by more than
  /// 0.5 dB. \returns whether it did.
  bool WarnOfMissedLevel(const sweeplib::ExactTone &tone, const ToneOutcome &outcome,
                         const Done &later);
  /// Records a tone that went out (a set, or a sweep's), on the owning thread.
  void ToneWentOut(Tone tone, const ToneOutcome &outcome);
  /// *TST?: 0 when both pass, else kSelfTestLink and kSelfTestImage for what failed.
  void SelfTest(Done done);
  /// Whether the image is whole and its attenuator spans levels in every band (an erased or
  /// zeroed memory does not).
  bool CalibrationPlausible() const;
  void SetFrequency(const scpi::MessageUnit &unit, std::function<void(scpi::Result)> done);
  void SetLevel(const scpi::MessageUnit &unit, std::function<void(scpi::Result)> done);
  void Reset(std::function<void(scpi::Result)> done);
  /// Hands `tone` to the worker; `done` gets the outcome, with `warning` queued as well when
  /// the tone went out.
  void SendTone(Tone tone, std::function<void(scpi::Result)> done, scpi::Result warning = {});
  /// Hands `tone` to the worker, records what went out, and tells `then` whether it did.
  void Transmit(Tone tone, std::function<void(bool sent)> then);
  /// The lowest and highest level the calibration predicts at the frequency, over every code.
  std::pair<double, double> LevelSpan(std::uint32_t tenHzSteps) const;
  scpi::Range LevelRange() const;

  InstrumentFacts facts_;
  InstrumentWorker &worker_;
  ToneSetter setTone_;
  Tone setting_{kDefaultTenHzSteps, kDefaultDbm};  // what the next tone is made from
  Tone sent_{kDefaultTenHzSteps, kDefaultDbm};     // the last tone that went out whole
  std::optional<PresentTone> present_;
  bool levelMissed_ = false;  // the last tone's level lay beyond reach at its frequency
  bool linkFailed_ = false;   // the last tone did not go out whole
  SweepSettings sweepSettings_;
  bool continuous_ = false;
  std::unique_ptr<RunningSweep> sweep_;
};

}  // namespace varnel::serve
