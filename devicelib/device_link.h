// device_link.h - the library's device object: the USB link, its command buffer and the
// calibration image.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "calibration_layout.h"
#include "d2xx_driver.h"
#include "listed_device.h"
#include "pause.h"
#include "tone_step.h"

namespace varnel {

inline constexpr std::size_t kCommandBufferSize = 12;
/// SendCommand's result when the driver refused the write.
inline constexpr int kWriteFailed = 102;

/// What `driver` tells of device `index` (its FT_GetDeviceInfoDetail).
ListedDevice DescribeDevice(const D2xxDriver &driver, DWORD index);

/// Finds the device `driver` lists now with serial number `serial`. \returns FT_OK with its
/// number in `index`; FT_DEVICE_NOT_FOUND when none is listed; else the driver's status of the
/// failed listing.
FT_STATUS FindListedDevice(const D2xxDriver &driver, std::string_view serial, DWORD &index);

/// How the link waits; tests pass one that records instead of sleeping.
using PauseFunction = void (*)(std::chrono::nanoseconds);

/// One USB link to the instrument. Commands are assembled in commandBuffer and go out as one
/// frame per driver write; every successful write is followed by a 5 ms pause. Destroying it
/// leaves the link as it is: it neither closes it nor touches a field.
class DeviceLink {
 public:
  /// A link that calls `driver`, or no driver at all when it is null (as with no device
  /// attached: writes fail at once, reads return at once).
  explicit DeviceLink(const D2xxDriver *driver, PauseFunction pause = &Pause);

  DeviceLink(const DeviceLink &) = delete;
  DeviceLink &operator=(const DeviceLink &) = delete;

  // Link operations (device_link.cpp).

  /// Opens device 0 and sets baud rate 25000, timeouts 5000/5000 ms and latency 2 ms, looking
  /// at no driver result. Once the link is Lost (and not closed), opens it again instead, with
  /// Reopen, to the serial number of the device it was opened to; a reopen that fails leaves it
  /// lost with that serial, so that the next call tries again.
  /// \returns 0 after an open or a reopen; 1 when already open and not lost, and then calls
  /// nothing; the status of a reopen that failed, negated (-FT_DEVICE_NOT_FOUND: not listed).
  int Open();
  /// Opens, as Open does, the device the driver lists with serial number `serial` instead of
  /// device 0. \returns false, opening nothing, when the driver lists no such device or the
  /// link is already open.
  bool OpenSerial(std::string_view serial);
  /// Frames the first n bytes (1 to 5) of commandBuffer and writes the frame in one call.
  /// \returns 0 after a successful write and a 5 ms pause; kWriteFailed at once, without the
  /// pause, when the driver refuses it or the link was closed.
  int SendCommand(int n);
  /// Reads destination.size() raw answer bytes straight into destination. Bytes the driver does
  /// not deliver keep their contents; after Close nothing is read.
  /// \returns the number of bytes delivered: destination.size() for a whole answer, fewer for a
  /// short or missing one (0 also when the driver reports a failure or the link was closed).
  std::size_t ReadReply(std::span<std::uint8_t> destination);
  /// Closes the driver's link once, if it was opened. isOpen stays set, so Open keeps returning 1.
  void Close();
  /// Gives the device up so that the link can be opened again: closes the driver's handle when
  /// one is open (its result not looked at: the device may be gone) and leaves the link unopened,
  /// as before the first Open, also after Close. The calibration image and what it holds stay;
  /// the serial number, the lost mark and the sent tone are forgotten.
  void Release();
  /// Releases the link, then opens the device the driver lists now with serial number `serial`
  /// (empty: device 0) and makes the settings Open makes, looking at every result.
  /// \returns FT_OK when the link is open to that device; FT_DEVICE_NOT_FOUND when the driver
  /// lists no such device now; FT_OTHER_ERROR without a driver; else the driver's status of the
  /// listing, the open or the setting that failed. On failure the link is left unopened.
  FT_STATUS Reopen(std::string_view serial);
  /// Whether a write to the opened device failed: the device is then taken as gone (unplugged),
  /// and the mark stays until the link is released or reopened (a reopen by Open that failed
  /// sets it again).
  bool Lost() const { return lost_; }
  /// The serial number the driver listed for the device opened, kept while Open fails to reopen
  /// it; empty before an open, after a release, or when the driver gave none.
  const std::string &openedSerial() const { return openedSerial_; }

  // Device commands (commands.cpp).

  /// Sends the set-frequency command: hz x 0.1 truncated toward zero, low 32 bits.
  /// \returns 0 when the write went out, kWriteFailed when it did not.
  int SetFrequency(float hz);
  /// Sends the set-frequency command with this count of 10 Hz steps.
  /// \returns 0 when the write went out, kWriteFailed when it did not.
  int SetFrequencySteps(std::uint32_t steps);
  /// Sends the set-attenuator command: the code truncated toward zero, low 8 bits.
  /// \returns 0 when the write went out, kWriteFailed when it did not.
  int SetAttenuator(float code);
  /// Reads the instrument's calibration memory, 4 bytes per command, into a scratch image that
  /// replaces calibrationImage only when every answer arrived whole. Stops at the first write
  /// that fails or answer that is short or missing: no further command goes out.
  /// \returns the number of bytes read whole: kCalibrationImageSize when the read completed,
  /// else the address whose command or answer failed.
  std::size_t ReadCalData();
  /// Reads the kCalibrationWordSize bytes of the calibration memory at `address` with one read
  /// command, as ReadCalData reads each; the image and whether it is whole are left as they are.
  /// \returns the bytes when the command went out and the whole answer came back; nothing when
  /// the write failed (Lost then tells whether the device went away), the answer was short or
  /// missing, or `address` is not a multiple of kCalibrationWordSize below
  /// kCalibrationImageSize (and then nothing is sent).
  std::optional<CalibrationWord> ReadCalibrationWord(std::size_t address);
  /// Puts a saved copy of the calibration memory in place of a read; it counts as a whole read.
  void LoadCalibration(CalibrationImage image);
  /// Sets the frequency, pauses 25 ms, then sends the attenuator code chosen for dbm. Sends
  /// nothing when a calibration read was made and none ever completed: the image is then known
  /// to be missing. \returns 0 when both writes went out, else kWriteFailed.
  int SetFreqAmplitude(float hz, float dbm);
  /// SetFreqAmplitude with an exact count of 10 Hz steps and a level in double: the same
  /// frames, pauses and refusal, the code chosen for steps x 10 Hz.
  int SetExactTone(std::uint32_t steps, double dbm);
  /// SetExactTone, but only the attenuator command goes out (one frame and its 5 ms pause) when
  /// `steps` is the frequency the instrument is known to have: the last set-frequency command
  /// went out with that count and, since, no write failed and the link was neither closed nor
  /// released. Refused unsent, as SetExactTone, while the image is known to be missing.
  ToneStep SetExactToneStep(std::uint32_t steps, double dbm);
  /// Whether the image holds a whole copy of the memory (a completed read, or a load).
  bool CalibrationComplete() const { return calibrationState_ == CalibrationState::Complete; }
  /// The 10 Hz count of the last set-frequency command that went out, and the code of the
  /// last set-attenuator command that went out; nothing before the first.
  std::optional<std::uint32_t> sentFrequencySteps() const { return sentSteps_; }
  std::optional<int> sentCode() const { return sentCode_; }
  /// Whether the last Open got a handle from the driver, that is found a device to open.
  bool HasDevice() const { return handle != nullptr; }

  /// The command being assembled; SendCommand sends its first n bytes.
  std::array<std::uint8_t, kCommandBufferSize> commandBuffer{};
  /// The image that SetFreqAmplitude chooses its attenuator codes from.
  std::array<std::uint8_t, kCalibrationImageSize> calibrationImage{};

 private:
  FT_HANDLE handle = nullptr;  // the driver's handle, stored by Open
  bool isOpen = false;         // set by the first Open, for good

  /// False once the link was closed, or when there is no driver: nothing then reaches a driver.
  bool DriverReachable() const;
  /// Reopen to openedSerial, keeping the link lost and the serial when it fails.
  /// \returns 0, or the failing status negated.
  int ReopenLost();
  /// Opens device `index` and makes the link settings, all of them whatever the results.
  /// \returns FT_OK, or the status of the first call that failed.
  FT_STATUS OpenIndex(DWORD index);
  /// Sends the read command for `address` and reads its answer into `word`.
  /// \returns whether the write went out and the answer filled `word`.
  bool ReadWordInto(std::size_t address, std::span<std::uint8_t> word);
  /// hz x 0.1 truncated toward zero, low 32 bits, as the set-frequency command carries it.
  static std::uint32_t StepsOf(float hz);
  /// The frequency command with `steps`, the 25 ms pause, the attenuator command with the code
  /// chosen for hz and dbm; nothing when the image is known to be missing.
  int SendTone(std::uint32_t steps, double hz, double dbm);

  /// What the image holds: zeros from the load, a whole copy of the memory, or zeros or an old
  /// copy after reads of which none completed.
  enum class CalibrationState { NotRead, Complete, Missing };

  const D2xxDriver *driver_;
  PauseFunction pause_;
  bool closed_ = false;
  bool lost_ = false;
  std::string openedSerial_;
  CalibrationState calibrationState_ = CalibrationState::NotRead;
  std::optional<std::uint32_t> sentSteps_;
  std::optional<int> sentCode_;
  // sentSteps_ is the instrument's frequency: a write that fails may have left it anywhere.
  bool sentStepsHeld_ = false;
};

}  // namespace varnel
