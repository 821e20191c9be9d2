/* A program of a library user: sets one tone through the installed libvarnel. */
#include <stdio.h>
#include <varnel.h>

int main(void) {
  if (VARNEL_Initialize() != 0) return 3;
  VARNEL_ReadCalData();
  const int result = VARNEL_SetFreqAmplitude(100e6f, -10.0f);
  printf("tone result %d\n", result);
  return result == 0 ? 0 : 1;
}
