// varnel_device.h - the instrument as the remote-control sessions see it: the table of its own
// commands, one row each (varnel_commands.cpp), and what each does. One object serves every
// connection; it lives on the thread that owns the connections, keeps the settings and the
// present tone there, and hands every tone to the instrument worker, so that queries are answered
// at once while tones run.
//
// Three things are called "the tone", each by its own name: the tone the user set (FREQ and POW,
// in settings_, what *SAV keeps and FREQ? and POW? answer), the point a sweep or list is at (its
// plan's), and what went out on the wire last (wire_: TONE:FREQ?, and what the library says the
// instrument has, present_: TONE:CODE? and TONE:LEV?).
//
// Its members are defined by what they are about: varnel_device.cpp (a command carried out from
// its row), varnel_commands.cpp (the rows, and the handlers of the plain settings),
// tone_commands.cpp (the single tone, *IDN?, *OPT?, *RST, *TST? and the tone queries),
// level_commands.cpp (the output state and the level corrections: OUTP, POW:OFFS, CORR),
// state_commands.cpp (*SAV and *RCL), tone_transmission.cpp, calibration_levels.cpp,
// sweep_setup.cpp (the sweep's shape), sweep_planning.cpp, sweep_running.cpp, triggering.cpp,
// missed_level_warning.cpp and link_loss.cpp (the instrument lost and found again).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "calibration_image_file.h"
#include "device_command.h"
#include "device_values.h"
#include "exact_sequence.h"
#include "instrument_return.h"
#include "instrument_tone.h"
#include "instrument_worker.h"
#include "level_asking.h"
#include "link_check.h"
#include "paced_sweep.h"
#include "saved_states.h"
#include "scpi/command_table.h"
#include "scpi/session.h"
#include "settings.h"

namespace varnel::serve {

/// What the server learnt when it opened the instrument.
struct InstrumentFacts {
  std::string serial;  // the one taken again once it was lost (empty: the first device)
  std::string softwareVersion;
  sweeplib::ImageBytes image;
  bool calibrationWhole = false;
  bool imageSaved = false;  // the image came from a saved file (--image), not from a read
  std::filesystem::path savedStatesFile = {};  // empty: *SAV keeps states while the server runs
};

/// Questionable status register bit 9 (the first the standard leaves to the device): the USB link
/// to the instrument was lost, and it is not back yet.
inline constexpr std::uint16_t kQuestionableLinkLost = 1 << 9;

/// Operation status register bit 5: a sweep is armed and waits for its next trigger.
inline constexpr std::uint16_t kOperationWaitingForTrigger = 1 << 5;

/// Operation status event bit 9: a sweep this client started was ended by another client's
/// ABORt, INIT:CONT OFF or *RST (an event only: it has no condition).
inline constexpr std::uint16_t kOperationEndedByAnother = 1 << 9;

/// Whether the tone that went out misses the level asked for by more than 0.5 dB, by what the
/// library says the instrument now has: the one rule of the -221 warning of a sweep and of
/// kQuestionablePower (missed_level_warning.cpp).
bool LevelMissed(double askedDbm, const ToneOutcome &outcome);

/// How the worker looks for a lost instrument: at every USB arrival of its ids udev reports
/// (where udev is watched), and on a timer besides.
struct LookPace {
  std::chrono::milliseconds interval;
  bool onArrivals;
};
/// Without udev: the timed look alone finds the instrument.
inline constexpr LookPace kLookingEverySecond{std::chrono::seconds(1), false};
/// With udev: the timed look only catches what udev's arrival may not (a device whose first look
/// failed, an event lost).
inline constexpr LookPace kLookingOnArrivals{std::chrono::seconds(5), true};
/// How `pace` looks, as the log and -241 say it: "every second", or "as udev reports a USB
/// device of its kind plugged in, and every 5 s".
std::string LookingHow(const LookPace &pace);

class VarnelDevice : public scpi::Device {
 public:
  VarnelDevice(InstrumentFacts facts, InstrumentWorker &worker, ToneSetter setTone,
               LinkReopening reopening, LinkChecker checkLink);

  /// This instrument's commands (the common ones the session answers itself are not in it), in
  /// the order of its rows; a row's id is its place among them.
  static const scpi::CommandTable &Commands();

  void Execute(const scpi::CommandRow &row, const scpi::MessageUnit &unit,
               const scpi::Caller &caller, std::function<void(scpi::Result)> done,
               std::function<void(scpi::Result)> later) override;
  /// A single sweep (not a continuous one) is running, or a triggered point's tone is not set yet.
  bool OperationPending() const override {
    return (sweep_ != nullptr && !continuous_) || triggeredTones_ > 0;
  }
  std::uint16_t OperationCondition() const override;
  /// kQuestionablePower while the level of the last tone that went out is not reached within
  /// 0.5 dB (LevelMissed: the nearest level the calibration gives went out instead);
  /// kQuestionableLinkLost while the instrument is away.
  std::uint16_t QuestionableCondition() const override;

  /// What is wrong with the saved states' file as it was read at the start, one sentence each.
  std::vector<std::string> SavedStateProblems() const { return savedStates_.Problems(); }

  /// Ends a running sweep after the tone in hand (at shutdown, *RST, ABORt), and disarms an armed
  /// one; a start asked for while it was stopping is given up.
  void StopSweep();

  /// Called on the owning thread after each tone's completion has been handed on, and when a
  /// sweep starts or ends: the sessions may go on.
  std::function<void()> onToneDone;
  /// Gets one line for each event the server logs (the instrument lost, and back).
  std::function<void(const std::string &line)> log;
  /// How a lost instrument is looked for; kLookingOnArrivals only with InstrumentMayBeBack
  /// called on every arrival.
  LookPace lookPace = kLookingEverySecond;

  /// A USB device that may be the instrument was plugged in (`what` names it for the log): while
  /// the instrument is away, the worker looks for it now, once however many arrivals come before
  /// that look has run.
  void InstrumentMayBeBack(const std::string &what);
  /// How a lost instrument is looked for, as the log and -241 say it: "every second", or "as
  /// udev reports a USB device of its kind plugged in, and every 5 s".
  std::string LookingHow() const;

  struct Tone {
    std::uint32_t tenHzSteps;
    double dbm;
  };
  using Done = std::function<void(scpi::Result)>;
  /// A start (INIT or INIT:CONT ON) asked for while a sweep was stopping: it is carried out
  /// once the stop is complete.
  struct DeferredStart {
    bool continuous;
    std::string client;
    Done done;
    Done later;
  };
  /// A running sweep: how to stop it, whether it was asked to, and who waits for its end.
  struct RunningSweep {
    std::shared_ptr<SweepStop> stop = std::make_shared<SweepStop>();
    std::string startedBy;  // the client that started it (Caller::client)
    Done startersLater;     // where that client hears of its end by another
    bool stopping = false;
    std::vector<Done> waitingForEnd;
    std::vector<DeferredStart> startsAfterEnd;
  };
  /// A sweep armed for triggers (TRIG:SOUR BUS): each trigger sets `next`, then takes the one
  /// after it from the plan.
  struct ArmedSweep {
    std::unique_ptr<sweeplib::ExactSequence> plan;
    std::string armedBy;
    Done armersLater;
    sweeplib::ExactTone next;
    std::shared_ptr<bool> warned = std::make_shared<bool>(false);  // of a level missed, once
  };

 private:
  friend std::span<const DeviceCommand> DeviceCommandRows();
  /// The row's parameters read, then its set handler; -221 first where it waits for no sweep.
  void Set(Call &call, const scpi::MessageUnit &unit);
  /// A named MIN, MAX or DEF answered from the row, else its query handler.
  void Query(Call &call, const scpi::MessageUnit &unit);
  scpi::Range RangeOf(const DeviceCommand &command) const;

  // The single tone and the instrument (tone_commands.cpp).
  void Identify(Call &call);
  /// *OPT?: 0, as an instrument without options answers.
  void AnswerOptions(Call &call);
  void Reset(Call &call);
  /// *TST?: 0 when both pass, else kSelfTestLink and kSelfTestImage for what failed.
  void SelfTest(Call &call);
  /// *TST?'s link check, made on the worker behind the tones handed to it before.
  void CheckLinkOnWorker(std::function<void(bool answered)> then);
  void SetFrequency(Call &call);
  void SetLevel(Call &call);
  /// TONE:FREQ?: the frequency that went out last (a sweep's point, or the tone set).
  void AnswerWireFrequency(Call &call);
  void AnswerToneCode(Call &call);
  void AnswerToneLevel(Call &call);
  void AnswerCalibrationData(Call &call);

  // Saved states (state_commands.cpp).
  /// *SAV n: the tone as FREQ and POW set it, and every sweep setting, in slot n.
  void SaveState(Call &call);
  /// *RCL n: the settings of slot n back, and its tone set as FREQ sets one.
  void RecallState(Call &call);

  // The output state and the level corrections (level_commands.cpp).
  void SetOutput(Call &call);
  void SetLevelOffset(Call &call);
  void AddFlatnessPair(Call &call);
  /// CORR:FLAT:PAIR?: the table as frequency, dB pairs.
  void AnswerFlatnessPairs(Call &call);
  void AnswerFlatnessPoints(Call &call);
  void PresetFlatness(Call &call);
  void SetCorrection(Call &call);
  /// What decides the level asked of the instrument, as the settings stand now.
  LevelAsking Asking() const;
  /// Sets the present tone again through the changed correction, when a tone went out since the
  /// server started; else only answers.
  void ApplyToPresentTone(Call &call);

  // The plain settings: the row names the member each stores or answers (varnel_commands.cpp).
  void StoreSetting(Call &call);
  void AnswerSetting(Call &call);
  void AnswerSweepPoints(Call &call);
  void AnswerListPoints(Call &call);

  // The sweep's shape (sweep_setup.cpp).
  /// FREQ:CENTer and FREQ:SPAN: START and STOP moved together on the 10 Hz grid.
  void SetCentre(Call &call);
  void AnswerCentre(Call &call);
  void SetSpan(Call &call);
  void AnswerSpan(Call &call);
  /// START and STOP about `centreHz`, `spanHz` apart, unless that leaves the band.
  void PlaceSpan(Call &call, double centreHz, double spanHz);
  /// SWEep:POINts: the step that gives as many points from START to STOP.
  void SetSweepPoints(Call &call);
  void AnswerSweepTime(Call &call);
  /// What SWEep:DWELl? and LIST:DWELl? MIN give: the least dwell of the present sweep (a dwell
  /// below it is refused when the sweep starts, with the modes and points then in force).
  scpi::Range DwellLimits() const;

  // Running sweeps (sweep_running.cpp).
  void Initiate(Call &call);
  void SetContinuous(Call &call);
  void AnswerContinuous(Call &call);
  void Abort(Call &call);
  /// -211 unless a sweep is armed.
  scpi::Result TriggerIgnored() const;
  /// Keeps a start for the end of a sweep being stopped. \returns whether it did.
  bool DeferredWhileStopping(bool continuous, const std::string &client, Done &done, Done &later);
  /// INIT: a single sweep of the present settings, unless one runs or they conflict.
  void StartSingle(const std::string &client, Done done, Done later);
  /// INIT:CONT ON: starts a sweep unless one runs (which then ends as it was started).
  void StartContinuous(const std::string &client, Done done, Done later);
  /// ABORt and INIT:CONT OFF: continuous mode ends, and the running sweep with `done` after it.
  void EndSweeps(Done done, const scpi::Caller &caller);
  /// Tells the client that started the running or armed sweep, when `caller` is another, that
  /// `what` from `caller` ended it: +203 in its queue and the operation event bit.
  void TellStarterOfEnd(const scpi::Caller &caller, std::string_view what);
  void StartSweep(std::unique_ptr<sweeplib::ExactSequence> plan, const std::string &client,
                  Done later);
  void SweepEnded(const SweepEnd &end, const Done &later);

  // Triggering (triggering.cpp).
  /// *TRG and TRIGger[:IMMediate]: the armed sweep's next point, queued behind the tones before
  /// it; -211 when none is armed.
  void Trigger(Call &call);
  /// INIT with TRIG:SOUR BUS: `plan` waits for triggers.
  void Arm(std::unique_ptr<sweeplib::ExactSequence> plan, const std::string &client, Done later);

  // Planning (sweep_planning.cpp).
  using PlanOrRefusal = std::variant<std::unique_ptr<sweeplib::ExactSequence>, scpi::Result>;
  /// The plan INIT runs with the present settings, or the conflict that keeps it from running.
  PlanOrRefusal Plan() const;
  /// SWEep:SPACing and SWEep:DIRection over the points of START, STOP and STEP.
  PlanOrRefusal FrequencyPlan() const;
  /// SWEep:DIRection over the points of POW:STARt, STOP and STEP.
  PlanOrRefusal LevelPlan() const;
  /// LIST:COUNt passes (or a loop) of the list's points.
  PlanOrRefusal ListPlan() const;

  /// Queues -221 through `later` when the tone's predicted level misses the level asked of the
  /// instrument for it by more than 0.5 dB. \returns whether it did (missed_level_warning.cpp).
  bool WarnOfMissedLevel(const sweeplib::ExactTone &tone, double askedDbm,
                         const ToneOutcome &outcome, const Done &later);

  // Tones to the worker (tone_transmission.cpp).
  /// What a message's tone commands leave to be sent by the last of them: nothing, the tone on
  /// the wire again (an output or correction change), the tone set, or the tone set with its
  /// level kept where the calibration does not reach it (as FREQ sends it). A later one includes
  /// an earlier one.
  enum class DueTone { kNone, kWire, kSet, kSetKeepingLevel };
  /// Whether the unit after this one in its message sends a tone too (a set of a row that
  /// sends one), so that this one's tone can wait for it.
  bool NextSendsTone(const scpi::Caller &caller) const;
  /// Sends the tone `kind` asks for, with whatever the message left due; or, when the next unit
  /// sends a tone too, leaves it due and answers at once: a message's tone changes go out once,
  /// at its last tone command.
  void Deliver(Call &call, DueTone kind);
  /// Sends the due tone; `done` gets its outcome.
  void SendDue(Done done);
  /// `done` of a tone command, which first sends what a message left due unless the next unit
  /// takes it over; the due tone's failure goes through `later`.
  Done SendingWhatIsDue(const scpi::Caller &caller, Done done, Done later);
  /// Records a tone that went out (a set, or a sweep's), the instrument asked for `askedDbm`,
  /// on the owning thread.
  void ToneWentOut(Tone tone, double askedDbm, const ToneOutcome &outcome);
  /// The tone the user set: FREQ's frequency at POW's level.
  Tone ToneSet() const;
  /// Sends the tone set; `done` gets the outcome, with `warning` queued as well when it went out.
  void SendTone(Done done, scpi::Result warning = {});
  /// Sends `tone` (the tone set, or the one on the wire again at another output state or
  /// correction) as SendTone does.
  void SendOnWire(Tone tone, Done done, scpi::Result warning = {});
  /// What a session is told of a tone that did not go out.
  static scpi::Result ToneRefused(Tone tone, const ToneOutcome &outcome);
  /// Sends the tone set as FREQ does: the level stays as asked, and where no code reaches it at
  /// the frequency the nearest goes out, which +201 says.
  void SendToneKeepingLevel(Done done);
  /// Hands `tone` to the worker with the level the present settings ask of the instrument for
  /// it, records what went out, and tells `then` what became of it.
  void Transmit(Tone tone, std::function<void(const ToneOutcome &outcome)> then);

  // The instrument lost and found again (link_loss.cpp).
  /// -241 for a command that needs the instrument while it is away.
  scpi::Result InstrumentAway() const;
  /// A write failed at `tone`: the link is lost. Continuous mode ends, the loss is logged and
  /// the worker starts looking for the instrument.
  void LinkWentAway(Tone tone);
  /// As LinkWentAway, the write that failed named by `when` ("at ...") in the log.
  void LinkWentAwayWhen(const std::string &when);
  /// One search for the lost instrument, from the loss to its return, shared by its timed
  /// looks and those arrivals ask for. Only the worker reads or writes `found`, so that a look
  /// queued behind the one that found it does not reopen the link again.
  struct Search {
    LookFor wanted;
    bool found = false;
  };
  /// Runs on the worker: one look, and the next one lookPace.interval later when it found nothing.
  InstrumentWorker::Completion TimedLookOnWorker(const std::shared_ptr<Search> &search);
  /// Runs on the worker: the look an arrival asked for; the timed looks go on when it fails.
  InstrumentWorker::Completion ArrivalLookOnWorker(const std::shared_ptr<Search> &search);
  /// One look of `search` unless one found it already; marks it found.
  std::optional<InstrumentBack> LookOnWorker(Search &search);
  /// The instrument is back with its last tone: the image found with it taken, the bit cleared;
  /// `how` says in the log which look found it.
  void InstrumentReturned(const InstrumentBack &back, const std::string &how);
  void Log(const std::string &line) const;

  // What the calibration reaches (calibration_levels.cpp).
  /// The lowest and highest level the calibration predicts at the frequency, over every code.
  std::pair<double, double> LevelSpan(std::uint32_t tenHzSteps) const;
  /// The levels POW takes at the frequency set.
  scpi::Range LevelRange() const;
  /// Whether the image is whole and its attenuator spans levels in every band (an erased or
  /// zeroed memory does not).
  bool CalibrationPlausible() const;

  /// What went out on the wire last, whole: the tone (a single tone's, or a sweep's point), as
  /// the user's level names it, and the level the instrument was asked for it (the offset, the
  /// flatness correction and the output state applied).
  struct ToneOnWire {
    Tone tone;
    double askedDbm;
  };

  InstrumentFacts facts_;
  InstrumentWorker &worker_;
  ToneSetter setTone_;
  LinkReopening reopening_;
  LinkChecker checkLink_;
  Settings settings_ = DefaultSettings();
  ToneOnWire wire_{{kDefaultTenHzSteps, kDefaultDbm}, kDefaultDbm};
  DueTone due_ = DueTone::kNone;
  std::optional<PresentTone> present_;
  bool levelMissed_ = false;        // the last tone's level was not reached (LevelMissed)
  bool linkFailed_ = false;         // the last tone did not go out whole
  bool linkLost_ = false;           // a write failed; the instrument is away until a look finds it
  std::shared_ptr<Search> search_;  // the last search; the one going on while linkLost_
  bool arrivalLookQueued_ = false;  // an arrival's look is with the worker, not yet back
  SavedStates savedStates_;
  bool continuous_ = false;
  std::unique_ptr<RunningSweep> sweep_;
  std::unique_ptr<ArmedSweep> armed_;
  int triggeredTones_ = 0;  // handed to the worker by triggers, not yet set
};

}  // namespace varnel::serve
