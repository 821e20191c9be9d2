// d2xx_driver.h - the nine driver functions the link calls, as one table of pointers.
#pragma once

#include "d2xx_api.h"

namespace varnel {

/// The D2XX functions bound from a driver library (or a test's fake driver).
struct D2xxDriver {
  FT_CreateDeviceInfoList_fn createDeviceInfoList;
  FT_GetDeviceInfoDetail_fn getDeviceInfoDetail;
  FT_Open_fn open;
  FT_SetBaudRate_fn setBaudRate;
  FT_SetTimeouts_fn setTimeouts;
  FT_SetLatencyTimer_fn setLatencyTimer;
  FT_Write_fn write;
  FT_Read_fn read;
  FT_Close_fn close;
};

}  // namespace varnel
