/*
 * varnel.h - the device control library of the Varnel RF signal source.
 *
 * Six functions, all acting on the library's one device link. Call VARNEL_Initialize first,
 * then VARNEL_ReadCalData before the first VARNEL_SetFreqAmplitude (the attenuator choice works
 * on the calibration image it fills), then any number of set calls, and VARNEL_Close last if at
 * all. Pacing is by sleeping the calling thread; every call may block for the pauses it lists.
 * Calls from several threads are taken one whole call at a time. The driver library is $VARNEL_D2XX
 * (a path, or a name the dynamic loader finds), else libvarnel_ftdi.so beside this library or, as
 * installed, in the varnel folder beside it, bound once when this library is loaded. A driver that
 * cannot be bound is reported in one line on stderr, and the library then acts as with no device.
 */
#ifndef VARNEL_H
#define VARNEL_H

#if defined(VARNEL_BUILDING_LIBRARY)
#define VARNEL_API __attribute__((visibility("default")))
#else
#define VARNEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Opens the link to device 0 and sets baud rate, timeouts and latency. The link remembers the
 *  serial number of the device it opened. Once a write to that device has failed (it was
 *  unplugged, or its USB link reset), a later call closes the link and opens it again to the
 *  device with that serial number, wherever the driver lists it now, with the same settings; the
 *  calibration image is kept (read it again if the device may have been changed meanwhile).
 *  \returns 0 on the first call, even when no device could be opened, and on a call that opened
 *  a lost link again; 1 on a later call while the link is not lost, or after VARNEL_Close, which
 *  then touches nothing; for a lost link that could not be opened again, the driver's status
 *  negated: -2 when the device is not on the bus, -3 when it is listed but could not be opened
 *  (another program holds it, or this user may not open it, in which case the driver lists a
 *  device whose serial number it cannot read), -18 when no driver is bound, other
 *  values when a link setting was refused. The link then stays lost, and the next call tries
 *  again. */
VARNEL_API int VARNEL_Initialize(void);

/** Reads the instrument's 4096-byte calibration memory into the library's image: 1024 read
 *  commands, each followed by a 5 ms pause when its write succeeds, so at least 5.12 s with an
 *  instrument and almost no time without one. The read stops at the first write that fails or
 *  answer that is missing or short (up to 4 bytes), sending no further command; the image is
 *  replaced only when all 1024 answers arrived whole, and otherwise keeps its earlier contents.
 *  After a read that did not complete, and while none has, VARNEL_SetFreqAmplitude refuses. */
VARNEL_API void VARNEL_ReadCalData(void);

/** Closes the link if it was opened. Later calls never reach the driver: writes fail at once,
 *  reads return at once, and VARNEL_Initialize keeps returning 1. */
VARNEL_API void VARNEL_Close(void);

/** Sends the set-frequency command: hz x 0.1 truncated toward zero, low 32 bits, in 10 Hz steps.
 *  Lasts at least 5 ms when the write succeeds. NaN gives 0 steps; a value beyond the 64-bit
 *  range is clamped to it before the low 32 bits are taken.
 *  \returns 0 when the command went out; 102 when the driver refused the write, no device was
 *  opened, or the link was closed. */
VARNEL_API int VARNEL_SetFrequency(float hz);

/** Sends the set-attenuator command with the code truncated toward zero, low 8 bits.
 *  Lasts at least 5 ms when the write succeeds. NaN gives code 0; a value beyond the 64-bit
 *  range is clamped to it before the low 8 bits are taken.
 *  \returns 0 when the command went out; 102 when the driver refused the write, no device was
 *  opened, or the link was closed. */
VARNEL_API int VARNEL_SetAttenuator(float code);

/** Sets frequency (Hz) and output level (dBm): the frequency command, a 25 ms pause, the
 *  attenuator code whose calibrated level lies nearest to dbm (lowest code on a tie), then the
 *  attenuator command. Lasts at least 25 ms, at least 35 ms when both writes succeed.
 *  Frequencies outside the calibration (below 0 Hz, from 4415 MHz) use its nearest entries; a
 *  frequency or level that is not a number, or an infinite level, gives code 0. Before the
 *  first VARNEL_ReadCalData the image is all zero bytes and every level gives code 0.
 *  \returns 0 when both commands went out; 102 when either write failed (the other is still
 *  sent, with the same pauses), and 102 without sending anything when VARNEL_ReadCalData was
 *  called and no read has completed, since no level can then be chosen. */
VARNEL_API int VARNEL_SetFreqAmplitude(float hz, float dbm);

#ifdef __cplusplus
}
#endif

#endif /* VARNEL_H */
