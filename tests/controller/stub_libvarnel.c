/* A libvarnel.so of our own making, found before the real one: VARNEL_Initialize answers what
 * VARNEL_STUB_INITIALIZE holds (0 when unset), so that every result of the reopen can be given
 * to the program's instrument; the other two exports do nothing. */
#include <stdlib.h>

#define VARNEL_BUILDING_LIBRARY
#include "varnel.h"

int VARNEL_Initialize(void) {
  const char *result = getenv("VARNEL_STUB_INITIALIZE");
  return result == NULL ? 0 : atoi(result);
}

void VARNEL_ReadCalData(void) {}

int VARNEL_SetFreqAmplitude(float hz, float dbm) {
  (void)hz;
  (void)dbm;
  return 0;
}
