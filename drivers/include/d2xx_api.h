/*
 * d2xx_api.h - the nine functions of the published D2XX USB driver interface that the device
 * library binds by name, as our own declarations. Any shared library that exports these names
 * with these signatures can serve as the driver: our libftdi1 backend, the virtual instrument,
 * or a vendor's D2XX library.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *FT_HANDLE;    /* opaque, pointer-sized (8 bytes on 64-bit Linux) */
typedef uint32_t FT_STATUS; /* FT_OK or a driver error code */
typedef uint32_t DWORD;     /* counts and flags: 32-bit unsigned */

/* Sizes of the text fields that FT_GetDeviceInfoDetail fills, the closing NUL included. */
enum { D2XX_SERIAL_NUMBER_SIZE = 16, D2XX_DESCRIPTION_SIZE = 64 };

enum {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_OTHER_ERROR = 18
};

#if defined(VARNEL_BUILDING_DRIVER)
#define FT_API __attribute__((visibility("default")))
#else
#define FT_API
#endif

/* Every function returns FT_INVALID_HANDLE for a handle that is NULL or not open, and
 * FT_INVALID_PARAMETER for a NULL pointer argument, before doing anything else. */

/** Counts the attached devices into *numDevs. */
FT_API FT_STATUS FT_CreateDeviceInfoList(DWORD *numDevs);
/** Describes device `index`: serial (D2XX_SERIAL_NUMBER_SIZE bytes) and description
 *  (D2XX_DESCRIPTION_SIZE bytes), NUL-terminated;
 *  *handle receives the device's handle when it is open, else NULL. */
FT_API FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD *flags, DWORD *type, DWORD *id,
                                        DWORD *locId, void *serialNumber, void *description,
                                        FT_HANDLE *handle);
/** Opens device `deviceNumber` and stores its handle in *handle. */
FT_API FT_STATUS FT_Open(int deviceNumber, FT_HANDLE *handle);
/** Sets the baud rate. */
FT_API FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate);
/** Sets the read and write timeouts in milliseconds. */
FT_API FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout);
/** Sets the latency timer in milliseconds. */
FT_API FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, unsigned char latency);
/** Writes `count` bytes; *written receives the number written. */
FT_API FT_STATUS FT_Write(FT_HANDLE handle, void *buffer, DWORD count, DWORD *written);
/** Reads up to `count` bytes, waiting at most the read timeout; *received receives the number
 *  read, fewer than asked (still FT_OK) when the timeout passed first. */
FT_API FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, DWORD count, DWORD *received);
/** Closes the device and frees the handle. */
FT_API FT_STATUS FT_Close(FT_HANDLE handle);

/* Function-pointer types, for binding with dlsym. */
typedef FT_STATUS (*FT_CreateDeviceInfoList_fn)(DWORD *);
typedef FT_STATUS (*FT_GetDeviceInfoDetail_fn)(DWORD, DWORD *, DWORD *, DWORD *, DWORD *, void *,
                                               void *, FT_HANDLE *);
typedef FT_STATUS (*FT_Open_fn)(int, FT_HANDLE *);
typedef FT_STATUS (*FT_SetBaudRate_fn)(FT_HANDLE, DWORD);
typedef FT_STATUS (*FT_SetTimeouts_fn)(FT_HANDLE, DWORD, DWORD);
typedef FT_STATUS (*FT_SetLatencyTimer_fn)(FT_HANDLE, unsigned char);
typedef FT_STATUS (*FT_Write_fn)(FT_HANDLE, void *, DWORD, DWORD *);
typedef FT_STATUS (*FT_Read_fn)(FT_HANDLE, void *, DWORD, DWORD *);
typedef FT_STATUS (*FT_Close_fn)(FT_HANDLE);

#ifdef __cplusplus
}
#endif
