#include "extract/member_output.h"

#include "codec/crc32.h"
#include "platform/platform.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/layout.h"
#include "startup/state.h"
#include "ui/controls.h"
#include "ui/pump.h"

uint8_t* memoryOutputEnd;

void CheckWrite(UINT written) {
  ExtractState& s = extractState;
  if (written == (UINT)HFILE_ERROR || written != s.outputCount) {
    FormatBounded(messageBuffer, MESSAGE_BUFFER, MessageText(35), s.displayName);
    FatalMessage(messageBuffer);
  }
  if (PumpAndCheckAbort()) UnwindRun(UNWIND_FAILED);
}

static void SendMeterPercent() {
  uint32_t percent = sfxConfig.totalSize
      ? (uint32_t)((uint64_t)extractState.bytesDone * 100u / sfxConfig.totalSize)
      : 100u;  // nothing to measure against: show the bar full
  SendDlgItemMessageA(mainDialog, IDC_METER, METER_SETPOS, (WPARAM)(uint16_t)percent, 0);
}

int FlushOutputBuffer() {
  ExtractState& s = extractState;
  if (s.memoryMode) {
    s.outputCount = 0;
    return 0;
  }
  s.bytesDone += s.outputCount;
  if (s.bytesDone >= s.progressMark + 0x10000u) {
    s.progressMark = s.bytesDone;
    if (s.meterVisible) SendMeterPercent();
    InvalidateRect(GetDlgItem(mainDialog, IDC_METER), 0, FALSE);
    UpdateWindow(mainDialog);
  }
  Crc32Update(s.outputBuffer, s.outputCount);
  CheckWrite(_lwrite(s.outputFile, (const char*)s.outputBuffer, s.outputCount));
  s.outputCursor = s.outputBuffer;
  s.outputCount = 0;
  return 0;
}
