// The six exported functions, each one call on the library's default link. The link's lock makes
// each call whole, so that a command assembled for one caller is never overwritten by another's.
#include "driver_binding.h"
#include "instrument_link.h"
#include "varnel.h"

namespace {

// The exports' one link. It is never closed by unloading.
varnel::InstrumentLink &DefaultLink() {
  static varnel::InstrumentLink link;
  return link;
}

#if defined(VARNEL_BUILDING_LIBRARY)
// libvarnel.so binds its driver when it is loaded, as its header says. A program linked with
// varnel_static binds it at its first call instead, so that its commands that never reach an
// instrument (a saved image in place of the read) neither load a driver nor report one missing.
[[maybe_unused]] const bool boundAtLoad = varnel::BoundDriver() != nullptr;
#endif

}  // namespace

int VARNEL_Initialize(void) { return DefaultLink().Open(); }

void VARNEL_ReadCalData(void) { DefaultLink().ReadCalibration(); }

void VARNEL_Close(void) { DefaultLink().Close(); }

int VARNEL_SetFrequency(float hz) { return DefaultLink().SetFrequency(hz); }

int VARNEL_SetAttenuator(float code) { return DefaultLink().SetAttenuator(code); }

int VARNEL_SetFreqAmplitude(float hz, float dbm) { return DefaultLink().SetFreqAmplitude(hz, dbm); }
