// The instrument that a `varnel serve` holds, reached over TCP with SCPI: the window sets its
// tones through the server, which owns the instrument and its calibration.
#pragma once

#include <QString>
#include <QTcpSocket>
#include <optional>

#include "calibration_image_file.h"
#include "instrument.h"
#include "quorvel_command_line.h"

class ServedInstrument final : public Instrument {
 public:
  /** SetTone's result when the connection failed or the server did not answer in time; a tone
   *  the server refused gives the server's own (negative) error number instead. */
  static constexpr int kNoAnswer = 1;
  /** SetTone's result for a frequency the server does not tune to: the server's "Data out of
   *  range", though nothing was sent (Refusal says why). */
  static constexpr int kOutOfBand = -222;

  explicit ServedInstrument(const quorvel::ServerAddress &address);

  /** Connects to the server and asks what it holds. \returns 0 when it serves its instrument,
   *  kNoAnswer otherwise (Reopen then says why). */
  int Initialize() override;
  /** Nothing: the server read the calibration when it started, and keeps it. */
  void ReadCalData() override {}
  /** Sends the tone's whole Hz and dBm in one program message, so that the server sets one tone
   *  (frequency and level together), and waits for the server's answer: as long as the wire
   *  takes, at least 5 ms for a level step at the same frequency, 35 ms otherwise. A level the
   *  calibration does not reach at the frequency is asked for as the nearest it reaches, so that
   *  the code the device library would choose goes out, as on this PC's USB; a frequency beyond
   *  the band is refused unsent (the server would refuse it while taking the level).
   *  \returns 0 when the server set it (a warning still counts as set); the server's error number
   *  when it refused it; kOutOfBand; kNoAnswer when the connection failed. */
  int SetTone(sweeplib::Tone tone) override;
  /** Connects again when the connection was lost, and asks whether the server holds its
   *  instrument; calibrationToRead is never set. */
  Reopening Reopen() override;
  QString Refusal() const override { return refusal_; }
  QString Way() const override;
  QString RetryOffer() const override;
  QString Location() const override;

 private:
  /** Connects when not connected and checks what answers. \returns empty when the server holds
   *  its instrument, else why not, in sentences. */
  QString Reach();
  /** What the server answers to who it is and whether its instrument is there; empty when it
   *  holds its instrument. */
  QString CheckServer();
  /** Reads the server's calibration image. \returns empty when it did, else why not. */
  QString ReadImage();
  /** The level asked of the server for `dbm` at the frequency: within the calibration's span. */
  double LevelWithinReach(std::int64_t hz, double dbm) const;
  /** Sends one program message and waits for its one answer line. \returns nullopt, the
   *  connection closed and the cause noted, when the connection failed or no answer came. */
  std::optional<QString> Ask(const QString &message);
  /** Sends a query whose answer is one definite-length block ("#44096..." and a newline).
   *  \returns its bytes; nullopt, the connection closed and the cause noted, as Ask. */
  std::optional<QByteArray> AskBlock(const QString &message);
  /** The first error the server queued for this connection (its answer to SYSTem:ERRor?, such
   *  as `0,"No error"`), and every one after it, until the queue is empty.
   *  \returns the first refusal's number, or 0 when none was an error (warnings are not). */
  int FirstRefusal(QString entry);
  void Disconnect(const QString &cause);
  QString NoServer() const;

  quorvel::ServerAddress address_;
  QTcpSocket socket_;
  QString lostBecause_;  // why the last connection attempt or exchange failed
  QString refusal_;      // why the server refused the last tone that did not go out
  sweeplib::ImageBytes image_{};
};
