"""The texts and dialog templates of the message catalogue.

Each entry of MESSAGES is the text of the message with that index, exactly
as the program shows it: "\\n" is a single line feed, there are no carriage
returns or tabs, and every text is 7-bit ASCII (stored as OEM code page and
turned into ANSI at start-up).  generate.py packs these, followed by the
main dialog template, into the stub.

Blanks matter: most inner full stops are followed by two blanks, message 39
has three, and message 25 ends with one.
"""

# Product notices.  They name Tarvex only; there is no web or postal
# address to give, so they point at whoever distributed the file.
_ARCHIVER_NOT_INSTALLED = (
    "Tarvex does not appear to be installed on this system.\n\n"
    "Tarvex is an easy-to-use archiver for creating, viewing and unzipping "
    "Zip files, and it is the recommended way to work with the contents of "
    "this file.  A copy of Tarvex can be obtained from the distributor of "
    "this self-extracting file.")

_PRODUCT_NOTICE = (
    "This self-extracting Zip file was made with\n"
    "Tarvex Self-Extractor, Standard Edition, version 1.0.\n\n"
    "Tarvex Self-Extractor is a product of Tarvex,\n"
    "which holds all rights to it.")

_LONG_NOTICE = (
    "Tarvex Self-Extractor, Standard Edition, version 1.0.\n\n"
    "Tarvex Self-Extractor is a product of Tarvex.  Tarvex holds all "
    "rights to this program, including its copyright.  The program is "
    "protected by copyright law and international treaties; copying or "
    "distributing it, or any part of it, in ways its licence does not "
    "allow is not permitted.\n\n"
    "For questions about this file or about Tarvex products, please "
    "contact the distributor of this self-extracting file.")

MESSAGES = [
    # 0
    "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    "Please insert disk %d in drive %s.",
    "Please insert last disk of set in drive %s.",
    "No disk or invalid disk in drive.\nPlease insert disk number %d.",
    "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d.",
    # 5
    "No password specified",
    "Incorrect password specified",
    "NOAUTO",
    "Setup",
    "AUTO",
    # 10
    "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    "Abort unzip operation?",
    "File %s is in use by the system.  Skipping ...",
    "Unzip Aborted",
    "Error %d running command %s",
    # 15
    'Error changing to "Unzip To" folder',
    "File %s already exists.  Overwrite file?",
    "No folder specified.",
    "\\TEMP",
    "This file is intended for use under Windows 95, 98, or a system with compatible "
    "long filename support.\nOn the version of Windows you are currently running, any "
    "long filenames will probably be truncated and improper operation may result.\n\n"
    "Continue anyway?",
    # 20
    "TEMP=",
    "%d file(s) unzipped successfully",
    "To unzip all files in %s to the specified folder press the Unzip button.",
    "Tarvex",
    "extensions",
    # 25
    "When &done unzipping open: ",
    # Installer mode's opening text, in place of message 22.
    "To install %s, press the Unzip button.  Its files are unpacked into a "
    "temporary folder, where the setup program is run.",
    _ARCHIVER_NOT_INSTALLED,
    "Can't create output file: %s",
    "Unsupported compression method",
    # 30
    "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error.",
    "Invalid ZIP header.  Possible cause: file transfer error.",
    'Could not create "%s" - unzip operation cancelled.',
    "Error in folder name specfied on the command line.",
    "Unzipping %s",
    # 35
    "Error writing to %s.  Possible cause: disk full.",
    "Error reading %s.  Possible cause: bad disk or file transfer error.",
    "I/O error on file.  Possible cause: file transfer error.",
    'To unzip all files in %s press the "Unzip" button. Files will be unzipped to the '
    'folder specified in the "Unzip To Folder" field. This folder will be created if it '
    "does not exist.\n\nYou can also unzip this file with a standard zip utility like "
    "Tarvex or PKUNZIP.",
    "Zip file is damaged, truncated, or has been changed since it was created.   "
    "If you downloaded this file, try downloading again.",
    # 40
    _LONG_NOTICE,
    "",  # not shown
    "",  # not shown
    _PRODUCT_NOTICE,
    _PRODUCT_NOTICE,
    # 45
    "Drive %s is not a valid drive, unzip operation cancelled.",
    "Cannot use command file %s\nWindows does not have a program associated to run with it.",
    "TMP=",
    "Unzip to Folder:",
    "TEMP",
    # 50
    "Zip contains filenames longer than are allowed by\nWindows. Tarvex Self-Extractor "
    "cannot process this\nZip file.",
    "this self-extractor file",
    # 52: the switches, for "/?" and "-help"
    "-auto [FOLDER]  unzip at once, then close\n"
    "-silent [FOLDER]  the same, with no window or box\n"
    "-noauto  show the dialog\n"
    "-info  show this file's information\n"
    "-overwrite  replace files without asking\n"
    "-log FILE  add what happens to FILE\n"
    "-help, /?  show this text\n\n"
    "FOLDER may name %VARIABLES%.\n"
    "Exit code: 0 done, 1 ended early, 2 damaged, 3 declined.",
    'The folder "%s" names an environment variable that is not set.',
    "Written: %s",
    "Replaced: %s",
    # 55
    "Kept (exists, not overwritten): %s",
    "Started: %s",
    "Command exit code: %lu",
    "Exit code: %lu",
]

# Window and control styles used by the templates.
WS_POPUP = 0x80000000
WS_CHILD = 0x40000000
WS_VISIBLE = 0x10000000
WS_CAPTION = 0x00C00000
WS_BORDER = 0x00800000
WS_SYSMENU = 0x00080000
WS_GROUP = 0x00020000
WS_TABSTOP = 0x00010000
DS_MODALFRAME = 0x80
DS_SETFONT = 0x40
DS_3DLOOK = 0x04
SS_CENTER = 0x01
SS_NOPREFIX = 0x80
SS_ENDELLIPSIS = 0x4000
ES_PASSWORD = 0x20
ES_AUTOHSCROLL = 0x80
BS_PUSHBUTTON = 0x00
BS_DEFPUSHBUTTON = 0x01
BS_AUTOCHECKBOX = 0x03

DIALOG_STYLE = (WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                DS_MODALFRAME | DS_SETFONT | DS_3DLOOK)

# The predefined window classes are written as their atoms (0xFFFF, atom);
# any other class is written as its name.
PREDEFINED_CLASSES = {"BUTTON": 0x0080, "EDIT": 0x0081, "STATIC": 0x0082}

# Control: (id, class, style without WS_CHILD | WS_VISIBLE, x, y, cx, cy, text)
MAIN_DIALOG = {
    "style": DIALOG_STYLE,
    "rect": (94, 23, 230, 114),
    "title": "",
    "font": (8, "MS Sans Serif"),
    "controls": [
        (101, "STATIC", WS_GROUP | SS_NOPREFIX, 6, 6, 162, 24, ""),
        (105, "STATIC", WS_GROUP, 6, 32, 74, 8, "Unzip to &folder: "),
        (106, "EDIT", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 40, 108, 12, ""),
        (115, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 118, 39, 50, 14, "&Browse..."),
        (102, "BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 6, 56, 161, 10,
         "&Overwrite files without prompting"),
        (111, "BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 6, 70, 166, 10, ""),
        (1, "BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, 174, 6, 50, 14, "&Unzip"),
        (113, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 174, 24, 50, 14, "Run &Tarvex"),
        (2, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 174, 42, 50, 14, "&Close"),
        (112, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 174, 60, 50, 14, "&About"),
        (104, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 174, 78, 50, 14, "&Help"),
        (103, "STATIC", WS_GROUP | SS_NOPREFIX, 17, 82, 153, 8, ""),
        (109, "STATIC", WS_GROUP | SS_NOPREFIX | SS_CENTER | SS_ENDELLIPSIS, 0, 101, 230, 8, ""),
        (201, "meter", WS_BORDER, 6, 98, 218, 12, ""),
    ],
}

PASSWORD_DIALOG = {
    "style": DIALOG_STYLE,
    "rect": (71, 71, 186, 76),
    "title": "Tarvex Self-Extractor - Password",
    "font": (8, "MS Sans Serif"),
    "controls": [
        (401, "STATIC", WS_GROUP, 6, 6, 174, 24,
         "This self-extracting Zip file is password protected.\n\nPlease type the &password:"),
        (402, "EDIT", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 6, 38, 174, 12, ""),
        (1, "BUTTON", WS_TABSTOP | BS_DEFPUSHBUTTON, 35, 56, 50, 14, "OK"),
        (2, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 101, 56, 50, 14, "Cancel"),
    ],
}
