// scripted_driver.h - a fake D2XX driver at the transport boundary. It writes every call into a
// transcript, one line per call with its arguments and the bytes written ("FT_Write(H, 41 15 C0)";
// H is the handle it opened with, null the null handle), and answers from its script. Pauses
// made through RecordPause go into the same transcript ("pause 5 ms").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "d2xx_driver.h"

class ScriptedDriver {
 public:
  using Clock = std::chrono::steady_clock;

  /// When and for how long one driver call ran.
  struct CallTime {
    Clock::time_point start;
    Clock::time_point end;
  };

  ScriptedDriver();  // becomes the driver that Table() and RecordPause() act on
  ~ScriptedDriver();
  ScriptedDriver(const ScriptedDriver &) = delete;
  ScriptedDriver &operator=(const ScriptedDriver &) = delete;

  /// The nine functions, acting on the current ScriptedDriver.
  static const varnel::D2xxDriver *Table();
  /// A pause that is written into the transcript instead of being waited.
  static void RecordPause(std::chrono::nanoseconds duration);

  // The script.
  bool deviceAttached = true;  // else FT_Open fails and stores nothing
  /// Serial numbers of other devices, listed ahead of the attached one (which then is not 0).
  std::vector<std::string> devicesAhead;
  FT_STATUS openResult = FT_OK;        // what FT_Open of a listed device answers
  FT_STATUS baudRateResult = FT_OK;    // what FT_SetBaudRate answers for the opened handle
  std::deque<FT_STATUS> writeResults;  // results of the next writes; FT_OK when used up
  /// The bytes the n-th read (from 0) delivers, at most the count asked for; none when unset.
  std::function<std::vector<std::uint8_t>(std::size_t n)> answers;

  // What happened.
  std::vector<std::string> transcript;
  std::vector<CallTime> writeTimes;  // one per FT_Write
  std::size_t reads = 0;             // FT_Read calls with a usable handle

  static FT_HANDLE OpenedHandle();
};
