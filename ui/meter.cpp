#include "ui/meter.h"

int MeterDoneWidth(int width, unsigned range, unsigned position) {
  if (range == 0) {
    range = 1;
    position = 0;
  }
  int done = (int)(width * (int)position / (int)range);
  // Past the range the whole bar is done; the rest part stays empty rather
  // than inside out.
  return done > width ? width : done;
}
