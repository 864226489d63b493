// Control ids of the main dialog and the meter's messages.
#pragma once

// <windows.h> names a system cursor IDC_HELP; the Help button's id wins.
#ifdef IDC_HELP
#undef IDC_HELP
#endif

enum {
  IDC_INTRO = 101,
  IDC_OVERWRITE = 102,
  IDC_EXTRA_LABEL = 103,
  IDC_HELP = 104,
  IDC_FOLDER_LABEL = 105,
  IDC_FOLDER = 106,
  IDC_STATUS = 109,
  IDC_EXTRA_CHECK = 111,
  IDC_ABOUT = 112,
  IDC_RUN_ARCHIVER = 113,
  IDC_BROWSE = 115,
  IDC_METER = 201,
  IDC_PASSWORD_TEXT = 401,
  IDC_PASSWORD = 402,
};

enum {
  METER_SETRANGE = 0x0400,
  METER_GETRANGE = 0x0401,
  METER_SETPOS = 0x0402,
  METER_GETPOS = 0x0403,
};
