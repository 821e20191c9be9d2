// The main window: the program's whole state lives in its members; the controls only show it.
// Values move between them through the field exchange alone (UpdateData).
#pragma once

#include <QIcon>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "data_exchange.h"
#include "dialog.h"
#include "quorvel_services.h"
#include "sweep_engine.h"
#include "sweep_list.h"

class CQuorvelDlg : public platform::Dialog {
 public:
  explicit CQuorvelDlg(const QuorvelServices &services, QWidget *parent = nullptr);
  ~CQuorvelDlg() override;

  // Timer ids of the three sweeps; the running one is the active timer id m_nTimerId.
  static constexpr unsigned kFreqsweepTimerId = 1;
  static constexpr unsigned kAmplsweepTimerId = 2;
  static constexpr unsigned kFilesweepTimerId = 3;
  // Where a sweep's timer id is asked for: a tone that no sweep sets.
  static constexpr unsigned kNoSweep = 0;

  /** Members from the profile (defaults on a first run), the file sweep's Start disabled, fields
   *  written. */
  void LoadSettings();
  /** Fields read quietly, then the stored values written in one go: every field as typed, except
   *  one that does not read, which is saved with the value it last read as and is named in one
   *  message box; a write that fails shows the file and the reason. */
  void SaveSettings();

  /** Commands 16 to 31 open the about box; any other goes to the platform. */
  void OnSysCommand(unsigned id, intptr_t param) override;
  /** The close command, and where every other way of ending the window leads: the running
   *  sweep's timer killed, the settings saved, the window ended. */
  void OnClose() override;
  /** The ticks of the sweeps' timers go to their sweep; every tick then to the platform. */
  void OnTimer(unsigned id) override;

  // The single tone and the stepped sweeps (sweeps.cpp).
  /** Apply: sets the single tone and shows its texts in the Current fields. */
  void OnBnClickedSingletoneApply();
  /** The frequency sweep's Start: sets the start tone and starts its timer, or stops the sweep
   *  when the click released the button. */
  void OnBnClickedFreqsweepStart();
  /** The amplitude sweep's Start: sets the start tone and starts its timer, or stops the sweep
   *  when the click released the button. */
  void OnBnClickedAmplsweepStart();
  /** A tick of the frequency sweep: the next frequency, the start tone again (Loop) or the end. */
  void FreqsweepOnTimer();
  /** A tick of the amplitude sweep: the next level, the start tone again (Loop) or the end. */
  void AmplsweepOnTimer();
  /** Kills the active timer and shows the sweep idle; the instrument keeps the last tone. */
  void StopFreqsweep();
  /** As StopFreqsweep, for the amplitude sweep. */
  void StopAmplsweep();
  /** Sets one tone on the instrument (Instrument::SetTone). \returns 0 when it reached it. */
  int ApplyTone(sweeplib::Tone tone);
  /** Sets the tone whose texts the Current members already hold, for `sweepTimerId` (the sweep
   *  that sets it, 0 for none). When the library refuses it: as TrySetTone, then one message box
   *  naming the tone and the likely cause, which offers to reach the instrument again
   *  (OfferReconnect).
   *  \returns true when the tone reached the instrument at the first attempt. */
  bool SetCurrentTone(sweeplib::Tone tone, unsigned sweepTimerId);

  // The sweep list file and the file sweep (file_sweep.cpp).
  /** Open...: chooses a file and loads it; a load that succeeds shows its name and enables
   *  the file sweep's Start unless a stepped sweep holds the timer slot. */
  void OnBnClickedFilesweepOpen();
  /** Reads the file at `path` into a fresh list that replaces the sweep list; any failure shows
   *  its message and leaves the sweep list as it was.
   *  \returns true when the sweep list was replaced (it then holds at least one entry). */
  bool LoadSweepList(const QString &path);
  /** The file sweep's Start: sets entry 0 and starts its timer, or stops the sweep when the click
   *  released the button; with no sweep list it shows "Please load the correct file". */
  void OnBnClickedFilesweepStart();
  /** A tick of the file sweep: the next entry, entry 0 again (Loop) or the end. */
  void FilesweepOnTimer();
  /** As StopFreqsweep, for the file sweep. */
  void StopFilesweep();

  // The members, in declaration order.
  QIcon m_hIcon;
  QString m_strCurrentFrequency;
  QString m_strCurrentAmplitude;
  QString m_strSingletoneFrequency;
  QString m_strSingletoneAmplitude;
  QString m_strFreqsweepStartFrequency;
  QString m_strFreqsweepStopFrequency;
  QString m_strFreqsweepStepFrequency;
  uint32_t m_nFreqsweepStepTime = 0;
  QString m_strFreqsweepAmplitude;
  int m_bFreqsweepStart = 0;
  int m_bFreqsweepLoop = 0;
  QString m_strAmplsweepStartAmplitude;
  QString m_strAmplsweepStopAmplitude;
  QString m_strAmplsweepStepAmplitude;
  uint32_t m_nAmplsweepStepTime = 0;
  QString m_strAmplsweepFrequency;
  int m_bAmplsweepStart = 0;
  int m_bAmplsweepLoop = 0;
  QString m_strFileName;
  uint32_t m_nFilesweepStepTime = 0;
  int m_bFilesweepStart = 0;
  int m_bFilesweepLoop = 0;
  unsigned m_nTimerId = 0;
  sweeplib::SweepList m_SweepList;
  uint32_t m_nSweepIndex = 0;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange *pDX) override;
  void OnCommand(int id) override;
  /** Enter: ends the window through the close command when the fields can be read. */
  void OnOK() override;
  /** Esc: ends the window through the close command. */
  void OnCancel() override;

 private:
  // The window's event tables: a button's click, a timer's tick -> the handler that runs.
  struct ClickEntry {
    int id;
    void (CQuorvelDlg::*handler)();
  };
  // A sweep: its timer and tick, the routine that stops it, its Start button and the button's
  // member, its step time, and how the Current fields show its texts (the fields' own UTF-8, or
  // a sweep list file's bytes).
  struct SweepRow {
    unsigned timerId;
    void (CQuorvelDlg::*tick)();
    void (CQuorvelDlg::*stop)();
    int startButton;
    int CQuorvelDlg::*startMember;
    uint32_t CQuorvelDlg::*stepTime;
    QString (*showText)(const std::string &);
  };
  static std::span<const ClickEntry> ClickTable();
  static std::span<const SweepRow> SweepTable();
  /** The row of the sweep whose timer is `timerId`; null for kNoSweep. */
  static const SweepRow *SweepOf(unsigned timerId);
  static std::span<const platform::ExchangeEntry<CQuorvelDlg>> ExchangeOrder();

  /** The stored single tone, set once at start from the members as loaded; a refused one shows
   *  its message, with the offer to retry (OfferReconnect), once the window is on the screen. */
  void SetStartupTone();

  /** Caption "Stop" on `startButton`; Apply and the other Start buttons disabled. */
  void ShowSweepRunning(int startButton);
  /** Caption "Start" on `startButton`; Apply and the other Start buttons enabled, the file
   *  sweep's only when the sweep list holds an entry. */
  void ShowSweepStopped(int startButton);
  /** true while the frequency or the amplitude sweep holds the timer slot. */
  bool SteppedSweepRunning() const;

  /** The texts of the two stepped sweeps, as the members hold them. */
  sweeplib::SteppedSweepTexts FreqsweepTexts() const;
  sweeplib::SteppedSweepTexts AmplsweepTexts() const;
  /** The Current members' texts. */
  sweeplib::CurrentTexts CurrentFieldTexts() const;
  /** A text the engine took from a field (UTF-8), or from a sweep list file (its bytes, one
   *  character each), for a field again. */
  static QString FromFieldText(const std::string &text);
  static QString FromFileBytes(const std::string &bytes);
  /** The Current members take `current`, made readable by `showText`. */
  void ShowCurrent(const sweeplib::CurrentTexts &current, QString (*showText)(const std::string &));
  /** A sweep's start as the engine gave it: the Current members show it, the tone is set, the
   *  sweep's timer starts and its Start button turns into Stop; a refused tone ends all that, and
   *  a timer that cannot be created releases the button and says so. */
  void StartSweep(const sweeplib::SweepStep &start, const sweeplib::CurrentTexts &current,
                  unsigned timerId);
  /** What a click on the Start button of the sweep of `timerId` leaves to do, the fields read.
   *  A click that released the button stops the sweep through its stop routine; one that pushed
   *  it in while a field before the button in the exchange order did not read releases it again,
   *  sending nothing. \returns true when the sweep is to start. */
  bool StartClickStarts(unsigned timerId);
  /** A tick as the engine gave it: kStop stops the sweep as its Stop does and releases its Start
   *  button; otherwise the Current members show the tone and it is set. The fields are written
   *  unless the tone was refused (which has written them already). */
  void TakeSweepStep(const sweeplib::SweepStep &step, const sweeplib::CurrentTexts &current,
                     unsigned timerId);

  /** The fields read into the members (UpdateData(true)); a field that does not read keeps its
   *  member and its text. Ticks that fall due while the message box of a failed read is up are
   *  skipped. \returns false when a field did not read. */
  bool ReadFields();
  /** true when the last read could not take a field that comes before control `id` in the
   *  exchange order. */
  bool FieldUnreadBefore(int id) const;
  /** ApplyTone, and on success notes the Current members as the tone the instrument has. On
   *  failure: the sweep of `sweepTimerId` stops as its Stop does and is released, the Current
   *  members return to the last tone that reached the instrument, and the fields are written.
   *  \returns true when the tone reached the instrument. */
  bool TrySetTone(sweeplib::Tone tone, unsigned sweepTimerId);
  /** One sentence for a refused tone: the tone, and what most likely went wrong. */
  QString RefusedToneMessage(sweeplib::Tone tone) const;
  struct ReachedTone;
  /** The box for a refused tone, with Retry and Cancel. Retry reaches the instrument again
   *  (Instrument::Reopen), reads the calibration memory under the start-up notice when it is to
   *  be read, and sets the tone again, its Current texts `shown`; when the instrument cannot be
   *  reached it says why and changes nothing. Cancel changes nothing. A sweep the tone belonged
   *  to stays stopped either way. */
  void OfferReconnect(sweeplib::Tone tone, const ReachedTone &shown);

  Instrument &instrument_;
  platform::ProfileStore &profile_;
  platform::MessageBoxes &messages_;
  platform::FileChooser &files_;
  // Set while the fields are read. A tick that finds it set comes from the loop of the message
  // box of a failed read; it would read the same field again and stack a box on every period,
  // so it is skipped. Ticks go on inside every other box and dialog.
  bool readingFields_ = false;
  // The Current texts of the last tone that reached the instrument; none before the first.
  struct ReachedTone {
    QString frequency;
    QString amplitude;
  };
  std::optional<ReachedTone> reachedTone_;
  // The frequency sweep keeps the whole Hz behind the Current frequency text it wrote last.
  sweeplib::FrequencySweep freqsweep_;
};
