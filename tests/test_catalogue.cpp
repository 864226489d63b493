// The packed message catalogue and the two dialog templates: what the stub
// unpacks from its own image, and how it reacts to a damaged stream.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "builder/read/sfx_file.h"
#include "codec/inflate.h"
#include "platform/host.h"
#include "startup/catalogue/catalogue.h"
#include "startup/errors.h"
#include "startup/startup.h"
#include "startup/state.h"
#include "tests/support.h"

namespace {

// The exact text of the one message box that each damaged-stream and out-of-memory case below must
// show; it is compared as a whole string, so even a change in spacing makes those tests fail.
const char kHeaderCorrupt[] =
    "Tarvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// Index -> text. nullptr marks the product notices, whose wording is ours and
// which are checked by their own rules below.
const char* const kExpected[MAIN_TEMPLATE_INDEX] = {
    /* 0 */ "This is an incomplete self-extractor;\nplease re-create the file and try again.",
    /* 1 */ "Please insert disk %d in drive %s.",
    /* 2 */ "Please insert last disk of set in drive %s.",
    /* 3 */ "No disk or invalid disk in drive.\nPlease insert disk number %d.",
    /* 4 */ "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d.",
    /* 5 */ "No password specified",
    /* 6 */ "Incorrect password specified",
    /* 7 */ "NOAUTO",
    /* 8 */ "Setup",
    /* 9 */ "AUTO",
    /* 10 */ "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT",
    /* 11 */ "Abort unzip operation?",
    /* 12 */ "File %s is in use by the system.  Skipping ...",
    /* 13 */ "Unzip Aborted",
    /* 14 */ "Error %d running command %s",
    /* 15 */ "Error changing to \"Unzip To\" folder",
    /* 16 */ "File %s already exists.  Overwrite file?",
    /* 17 */ "No folder specified.",
    /* 18 */ "\\TEMP",
    /* 19 */ "This file is intended for use under Windows 95, 98, or a system with compatible long "
             "filename support.\nOn the version of Windows you are currently running, any long "
             "filenames will probably be truncated and improper operation may result.\n\nContinue anyway?",
    /* 20 */ "TEMP=",
    /* 21 */ "%d file(s) unzipped successfully",
    /* 22 */ "To unzip all files in %s to the specified folder press the Unzip button.",
    /* 23 */ "Tarvex",
    /* 24 */ "extensions",
    /* 25 */ "When &done unzipping open: ",
    /* 26 */ "To install %s, press the Unzip button.  Its files are unpacked into a temporary folder, where the "
             "setup program is run.",
    /* 27 */ nullptr,
    /* 28 */ "Can't create output file: %s",
    /* 29 */ "Unsupported compression method",
    /* 30 */ "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error.",
    /* 31 */ "Invalid ZIP header.  Possible cause: file transfer error.",
    /* 32 */ "Could not create \"%s\" - unzip operation cancelled.",
    /* 33 */ "Error in folder name specfied on the command line.",
    /* 34 */ "Unzipping %s",
    /* 35 */ "Error writing to %s.  Possible cause: disk full.",
    /* 36 */ "Error reading %s.  Possible cause: bad disk or file transfer error.",
    /* 37 */ "I/O error on file.  Possible cause: file transfer error.",
    /* 38 */ "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
             "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
             "exist.\n\nYou can also unzip this file with a standard zip utility like Tarvex or PKUNZIP.",
    /* 39 */ "Zip file is damaged, truncated, or has been changed since it was created.   If you "
             "downloaded this file, try downloading again.",
    /* 40 */ nullptr,
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */ nullptr,
    /* 44 */ nullptr,
    /* 45 */ "Drive %s is not a valid drive, unzip operation cancelled.",
    /* 46 */ "Cannot use command file %s\nWindows does not have a program associated to run with it.",
    /* 47 */ "TMP=",
    /* 48 */ "Unzip to Folder:",
    /* 49 */ "TEMP",
    /* 50 */ "Zip contains filenames longer than are allowed by\nWindows. Tarvex Self-Extractor cannot "
             "process this\nZip file.",
    /* 51 */ "this self-extractor file",
    /* 52 */ nullptr,  // the switches: checked below
    /* 53 */ "The folder \"%s\" names an environment variable that is not set.",
    /* 54 */ "Written: %s",
    /* 55 */ "Replaced: %s",
    /* 56 */ "Kept (exists, not overwritten): %s",
    /* 57 */ "Started: %s",
    /* 58 */ "Command exit code: %lu",
    /* 59 */ "Exit code: %lu",
};

// ---- a reader of classic in-memory dialog templates ----

struct ParsedControl {
  // Style comes before extended style here, the order in which ParseTemplate reads them for each
  // item.
  uint32_t style, exStyle;
  // Position and size are read as unsigned words and cast to signed, so a stored 0xFFFF comes back
  // as -1.
  int16_t x, y, cx, cy;
  uint16_t id;
  // Either a class or text string from the template, or an ordinal turned into a name by
  // NameOrOrdinal: "BUTTON", "EDIT", "STATIC" or "#n".
  std::string cls, text;
};

// The dialog header, its font and its controls, as ParseTemplate reads them, plus how far the read
// got and whether it stayed in bounds.
struct ParsedTemplate {
  uint32_t style, exStyle;
  int16_t x, y, cx, cy;
  std::string menu, cls, title;
  // Set only when the header style has bit 0x40; otherwise ParseTemplate's zero-initialisation
  // leaves 0 and an empty typeface.
  uint16_t pointSize;
  std::string typeface;
  std::vector<ParsedControl> controls;
  size_t end;  // one past the last byte the dialog manager reads
  // False if any read ran past the buffer, any string held a character above 0x7F, or a skip left
  // the cursor beyond the end.
  bool ok;
};

// A little-endian cursor over a byte buffer. The ok flag is sticky: once a read fails it is never
// set back to true, and a failed Word returns 0 without moving pos.
struct Reader {
  const uint8_t* data;
  size_t size, pos;
  bool ok;
  // Low byte first: bytes 0x40, 0x01 give 0x0140. A read needing bytes past size fails instead of
  // touching them.
  uint16_t Word() {
    if (pos + 2 > size) { ok = false; return 0; }
    uint16_t v = (uint16_t)(data[pos] | data[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t Dword() {
    // The low word is read in its own statement because the order of evaluation of the two
    // operands of | is unspecified; this keeps the low word first.
    uint32_t lo = Word();
    return lo | (uint32_t)Word() << 16;
  }
  std::string Text() {  // a UTF-16 string of 7-bit characters
    std::string s;
    for (;;) {
      uint16_t c = Word();
      // The terminating zero is consumed. A failed read also ends the string, with whatever was
      // collected so far.
      if (!ok || c == 0) return s;
      // Any character above 0x7F marks the whole parse as failed, even though later words can
      // still be read.
      if (c > 0x7F) { ok = false; return s; }
      s += (char)c;
    }
  }
  // A menu, class or title field: empty, an ordinal, or a string.
  std::string NameOrOrdinal() {
    // An ordinal is marked by the bytes FF FF. Anything else, including a single zero word for an
    // empty field, is read as a string; that is how the menu, class and title fields come back as
    // "".
    if (pos + 2 <= size && data[pos] == 0xFF && data[pos + 1] == 0xFF) {
      pos += 2;
      // Atoms 0x80, 0x81 and 0x82 map to the three class names the tests expect. Any other value
      // is shown as "#" and its decimal value, for example 0x000C gives "#12".
      switch (uint16_t atom = Word()) {
        case 0x80: return "BUTTON";
        case 0x81: return "EDIT";
        case 0x82: return "STATIC";
        default: return "#" + std::to_string(atom);
      }
    }
    return Text();
  }
};

// Reads the header fields in their fixed order, then each control on its own boundary. The Reader
// never reads past size, but the alignment step and the skip over extra data move pos without
// checks; t.ok catches that at the end.
ParsedTemplate ParseTemplate(const uint8_t* data, size_t size) {
  // Zero-initialised, so fields that are never read, such as the font of a header without bit
  // 0x40, compare as 0 or empty.
  ParsedTemplate t = {};
  Reader r = {data, size, 0, true};
  t.style = r.Dword();
  t.exStyle = r.Dword();
  // The item count sits between the extended style and the coordinates. It is only a loop bound,
  // so a wrong count shows up as a size mismatch in ExpectControls.
  uint16_t count = r.Word();
  t.x = (int16_t)r.Word();
  t.y = (int16_t)r.Word();
  t.cx = (int16_t)r.Word();
  t.cy = (int16_t)r.Word();
  t.menu = r.NameOrOrdinal();
  t.cls = r.NameOrOrdinal();
  t.title = r.Text();
  if (t.style & 0x40 /* DS_SETFONT */) {
    t.pointSize = r.Word();
    t.typeface = r.Text();
  }
  // Stops early once a read fails, so controls can hold fewer entries than count.
  for (uint16_t i = 0; i < count && r.ok; i++) {
    // Rounds up to a multiple of four, measured from the template's first byte: 42 becomes 44, and
    // 44 stays 44.
    r.pos = (r.pos + 3) & ~(size_t)3;  // items start on a DWORD boundary
    ParsedControl c = {};
    c.style = r.Dword();
    c.exStyle = r.Dword();
    c.x = (int16_t)r.Word();
    c.y = (int16_t)r.Word();
    c.cx = (int16_t)r.Word();
    c.cy = (int16_t)r.Word();
    c.id = r.Word();
    c.cls = r.NameOrOrdinal();
    c.text = r.NameOrOrdinal();
    // The word before each item's end counts bytes of extra creation data. They are skipped
    // unread, and this may move pos past size.
    uint16_t extra = r.Word();
    r.pos += extra;
    t.controls.push_back(c);
  }
  // Lets the tests check that the parsed template ends exactly where the given bytes end.
  t.end = r.pos;
  // The pos check is needed because alignment and the extra-data skip can leave pos beyond size
  // with ok still true.
  t.ok = r.ok && r.pos <= size;
  return t;
}

// These bits are OR-ed into every expected control's style by ExpectControls, so the tables list
// only the remaining style bits.
const uint32_t WS_CHILD_VISIBLE = 0x50000000;
const uint32_t WS_BORDER = 0x00800000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000;
// Both templates are expected to carry exactly this header style; it is compared as a whole value,
// not bit by bit.
const uint32_t DIALOG_STYLE = 0x90C800C4;

// One row of an expected-controls table, compared field by field with the parsed control at the
// same index.
struct ExpectedControl {
  uint16_t id;
  const char* cls;
  uint32_t style;  // without WS_CHILD | WS_VISIBLE
  int16_t x, y, cx, cy;
  const char* text;
};

// Compares the controls in order, so rows must follow the template's order. A count mismatch ends
// the comparison through ASSERT_EQ, which returns only from this helper; the calling test still
// runs on.
void ExpectControls(const ParsedTemplate& t, const ExpectedControl* expected, size_t count) {
  ASSERT_EQ(t.controls.size(), count);
  for (size_t i = 0; i < count; i++) {
    const ParsedControl& c = t.controls[i];
    const ExpectedControl& e = expected[i];
    // Tags every failure in this iteration with the row index and the expected id.
    SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(e.id));
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.cls, e.cls);
    EXPECT_EQ(c.style, e.style | WS_CHILD_VISIBLE);
    // No control in either template is expected to have an extended style.
    EXPECT_EQ(c.exStyle, 0u);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.cx, e.cx);
    EXPECT_EQ(c.cy, e.cy);
    EXPECT_EQ(c.text, e.text);
  }
}

// ---- raw deflate streams built by hand ----

// Stored blocks holding `length` bytes of `fill`, the last one final.
std::vector<uint8_t> StoredStream(size_t length, uint8_t fill) {
  // Each stored block is one header byte (bit 0 marks the last block, type bits zero), then LEN
  // and its complement NLEN, low byte first, then the data. A block holds at most 65535 bytes, so
  // 70000 gives a block of 65535 and a last block of 4465.
  std::vector<uint8_t> out;
  // do-while, so a length of 0 still produces one empty final block.
  do {
    size_t n = length < 65535 ? length : 65535;
    length -= n;
    out.push_back(length == 0 ? 1 : 0);
    out.push_back((uint8_t)n);
    out.push_back((uint8_t)(n >> 8));
    // NLEN is the ones' complement of LEN; ~n is taken on the full size_t and then cut to bytes.
    out.push_back((uint8_t)~n);
    out.push_back((uint8_t)(~n >> 8));
    out.insert(out.end(), n, fill);
  } while (length);
  return out;
}

// Searches every offset for each of six fixed byte patterns. The rows are padded to eight bytes,
// and kLengths gives each row's real length.
bool HoldsRecordSignature(const uint8_t* data, size_t size) {
  static const uint8_t kSignatures[][8] = {
      {0x50, 0x4B, 0x03, 0x04}, {0x50, 0x4B, 0x01, 0x02}, {0x50, 0x4B, 0x05, 0x06},
      {0x50, 0x4B, 0x07, 0x08}, {0x50, 0x4B, 0x30, 0x30},
      {0x4B, 0x51, 0x56, 0x01, 0x73, 0x66, 0x78, 0x02}};
  static const size_t kLengths[] = {4, 4, 4, 4, 4, 8};
  // A pattern that would run past the end is not tested, so a buffer shorter than four bytes
  // always gives false.
  for (size_t s = 0; s < 6; s++)
    for (size_t i = 0; i + kLengths[s] <= size; i++)
      if (memcmp(data + i, kSignatures[s], kLengths[s]) == 0) return true;
  return false;
}

// Each test starts from a freshly reset process state with no catalogue block.
struct CatalogueTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(StartFreshProcess());
    // Cleared so the nullptr checks after a failed unpack cannot see a pointer left from earlier.
    catalogueBlock = 0;
  }
  void TearDown() override {
    // Undoes any allocation limit the test set, so cleanup and later tests can allocate.
    HostFailAllocationsAfter(-1);
    // Frees and forgets every block, so a later test in this process never
    // sees a pointer to freed memory.
    ReleaseSfx();
  }
};

// Unpacks the real packed catalogue and checks each fixed text. The notice slots, marked nullptr
// in kExpected, are checked by rules instead.
TEST_F(CatalogueTest, EveryMessageUnpacksToItsText) {
  // Unwound returns the unwind code from running the lambda; 0 means the unpack finished without
  // unwinding.
  ASSERT_EQ(Unwound([] { UnpackCatalogue(); }), 0u);
  ASSERT_NE(catalogueBlock, nullptr);
  // A successful unpack shows no message box.
  EXPECT_TRUE(HostBoxesShown().empty());
  for (int i = 0; i < MAIN_TEMPLATE_INDEX; i++) {
    SCOPED_TRACE("message " + std::to_string(i));
    // nullptr entries are skipped here and covered by the rules that follow.
    if (kExpected[i]) EXPECT_STREQ(MessageText(i), kExpected[i]);
  }
  // The notices are ours to word: they name Tarvex and nobody else, and
  // give no address to go to.
  for (int i : {27, 40, 43, 44}) {
    // Each notice must be over 60 characters, name Tarvex, and contain none of the listed
    // fragments, including carriage return and tab.
    SCOPED_TRACE("message " + std::to_string(i));
    std::string text = MessageText(i);
    EXPECT_GT(text.size(), 60u);
    EXPECT_NE(text.find("Tarvex"), std::string::npos);
    for (const char* banned : {"http", "www", "@", ".com", "\r", "\t"})
      EXPECT_EQ(text.find(banned), std::string::npos) << banned;
  }
  // The switches' help names every switch the program takes.
  std::string help = MessageText(MSG_SWITCHES);
  // Each listed switch must appear somewhere in the help text; the order and wording around them
  // are not checked.
  for (const char* word : {"-auto [FOLDER]", "-silent [FOLDER]", "-noauto", "-info", "-overwrite", "-log FILE",
                           "-help", "/?", "%VARIABLES%"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // Notices 43 and 44 must be identical, and 40 must be longer than them.
  EXPECT_STREQ(MessageText(43), MessageText(44));
  EXPECT_NE(std::string(MessageText(43)).find("Tarvex Self-Extractor"), std::string::npos);
  EXPECT_NE(std::string(MessageText(27)).find("not"), std::string::npos);
  EXPECT_GT(strlen(MessageText(40)), strlen(MessageText(43)));
}

// Checks the offset table: texts lie back to back, each followed by its zero, and the main
// template comes right after the last text.
TEST_F(CatalogueTest, OffsetsChainTheTextsAndTheTemplateFollows) {
  ASSERT_EQ(Unwound([] { UnpackCatalogue(); }), 0u);
  // Chaining starts at 0. Each following offset is the previous one plus the text length plus one
  // for its terminator; a 5-character message at 0 puts the next at 6.
  EXPECT_EQ(kCatalogueOffsets[0], 0u);
  for (int i = 0; i < MAIN_TEMPLATE_INDEX; i++) {
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(kCatalogueOffsets[i + 1], kCatalogueOffsets[i] + strlen(MessageText(i)) + 1);
  }
  // The offset at MAIN_TEMPLATE_INDEX is both the total size of the texts and the start of the
  // template.
  const uint32_t textBytes = kCatalogueOffsets[MAIN_TEMPLATE_INDEX];
  EXPECT_EQ(MessageText(MAIN_TEMPLATE_INDEX), catalogueBlock + textBytes);
  // The last two bytes of the block are kept free as guard bytes.
  EXPECT_LE(kUnpackedCatalogueSize, (uint32_t)CATALOGUE_BLOCK - 2);
  // The run driver copies 1024 bytes from the template's start.
  EXPECT_LE(textBytes + MAIN_TEMPLATE_COPY, (uint32_t)CATALOGUE_BLOCK);
  // Every text byte is plain 7-bit text; the block is zero after the
  // catalogue up to the guard bytes.
  for (uint32_t i = 0; i < textBytes; i++) {
    // Only zero terminators, newline and printable ASCII are allowed.
    uint8_t c = (uint8_t)catalogueBlock[i];
    ASSERT_TRUE(c == 0 || c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << i;
  }
  // Bytes from the end of the catalogue up to the guards must be zero.
  for (uint32_t i = kUnpackedCatalogueSize; i < CATALOGUE_BLOCK - 2; i++)
    ASSERT_EQ(catalogueBlock[i], 0) << "byte " << i;
}

// Parses the main template straight out of the unpacked block and checks the header, the font and
// each of the fourteen controls.
TEST_F(CatalogueTest, MainTemplateHoldsTheDialogAndItsFourteenControls) {
  ASSERT_EQ(Unwound([] { UnpackCatalogue(); }), 0u);
  const uint32_t start = kCatalogueOffsets[MAIN_TEMPLATE_INDEX];
  // The template runs from its offset to the end of the unpacked catalogue.
  const uint32_t length = kUnpackedCatalogueSize - start;
  ParsedTemplate t = ParseTemplate((const uint8_t*)MessageText(MAIN_TEMPLATE_INDEX), length);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.end, length);  // nothing left over, nothing missing
  EXPECT_EQ(t.style, DIALOG_STYLE);
  EXPECT_EQ(t.exStyle, 0u);
  EXPECT_EQ(t.x, 94);
  EXPECT_EQ(t.y, 23);
  EXPECT_EQ(t.cx, 230);
  EXPECT_EQ(t.cy, 114);
  EXPECT_EQ(t.menu, "");
  EXPECT_EQ(t.cls, "");
  EXPECT_EQ(t.title, "");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.typeface, "MS Sans Serif");
  // Style bits used only in this table, given as plain numbers.
  const uint32_t SS_NOPREFIX = 0x80, SS_CENTER = 1, SS_ENDELLIPSIS = 0x4000, ES_AUTOHSCROLL = 0x80;
  const uint32_t BS_DEF = 1, BS_AUTOCHECKBOX = 3;
  // Rows must follow the template's order, because ExpectControls pairs them with the parsed
  // controls by index.
  const ExpectedControl expected[] = {
      {101, "STATIC", WS_GROUP | SS_NOPREFIX, 6, 6, 162, 24, ""},
      {105, "STATIC", WS_GROUP, 6, 32, 74, 8, "Unzip to &folder: "},
      {106, "EDIT", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 40, 108, 12, ""},
      {115, "BUTTON", WS_TABSTOP, 118, 39, 50, 14, "&Browse..."},
      {102, "BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 6, 56, 161, 10, "&Overwrite files without prompting"},
      {111, "BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 6, 70, 166, 10, ""},
      {1, "BUTTON", WS_TABSTOP | BS_DEF, 174, 6, 50, 14, "&Unzip"},
      {113, "BUTTON", WS_TABSTOP, 174, 24, 50, 14, "Run &Tarvex"},
      {2, "BUTTON", WS_TABSTOP, 174, 42, 50, 14, "&Close"},
      {112, "BUTTON", WS_TABSTOP, 174, 60, 50, 14, "&About"},
      {104, "BUTTON", WS_TABSTOP, 174, 78, 50, 14, "&Help"},
      {103, "STATIC", WS_GROUP | SS_NOPREFIX, 17, 82, 153, 8, ""},
      {109, "STATIC", WS_GROUP | SS_NOPREFIX | SS_CENTER | SS_ENDELLIPSIS, 0, 101, 230, 8, ""},
      {201, "meter", WS_BORDER, 6, 98, 218, 12, ""},
  };
  ExpectControls(t, expected, sizeof expected / sizeof expected[0]);
}

TEST_F(CatalogueTest, OnlyTheTextsAreConvertedFromOem) {
  // The template's bytes are not text (its style alone holds 0x90 and
  // 0xC8, which an OEM conversion would change), so the conversion covers
  // the texts and stops where the template starts.
  ASSERT_EQ(Unwound([] { UnpackCatalogue(); }), 0u);
  EXPECT_EQ(HostLastOemConversionLength(), kCatalogueOffsets[MAIN_TEMPLATE_INDEX]);
  const uint8_t* t = (const uint8_t*)MessageText(MAIN_TEMPLATE_INDEX);
  // DIALOG_STYLE 0x90C800C4 in little-endian order; the template's first four bytes are its style.
  const uint8_t style[] = {0xC4, 0x00, 0xC8, 0x90};
  EXPECT_EQ(memcmp(t, style, 4), 0);
}

TEST_F(CatalogueTest, PasswordTemplateUnpacksToTheDialogAndItsFourControls) {
  // 64 spare bytes past the destination act as a canary for writes beyond PASSWORD_TEMPLATE_BLOCK.
  uint8_t block[PASSWORD_TEMPLATE_BLOCK + 64];
  memset(block, 0, PASSWORD_TEMPLATE_BLOCK);
  memset(block + PASSWORD_TEMPLATE_BLOCK, 0x5A, 64);
  // Returns the number of bytes produced, or -1 when the output would pass the destination size
  // (see the memory-mode test).
  int32_t produced = UnpackInMemory(kPackedPasswordTemplate, kPackedPasswordTemplateSize, block,
                                    PASSWORD_TEMPLATE_BLOCK);
  ASSERT_EQ(produced, (int32_t)kPasswordTemplateSize);
  // After the call, memory mode is off again and the input cursor is cleared.
  EXPECT_EQ(extractState.memoryMode, 0u);
  EXPECT_EQ(extractState.inputCursor, nullptr);
  // Nothing beyond the produced bytes is written, whether inside the block or in the canary.
  for (int i = (int)kPasswordTemplateSize; i < PASSWORD_TEMPLATE_BLOCK; i++) ASSERT_EQ(block[i], 0);
  for (int i = PASSWORD_TEMPLATE_BLOCK; i < PASSWORD_TEMPLATE_BLOCK + 64; i++) ASSERT_EQ(block[i], 0x5A);

  ParsedTemplate t = ParseTemplate(block, kPasswordTemplateSize);
  ASSERT_TRUE(t.ok);
  // The template fills the output exactly, with no bytes left over.
  EXPECT_EQ(t.end, kPasswordTemplateSize);
  EXPECT_EQ(t.style, DIALOG_STYLE);
  EXPECT_EQ(t.x, 71);
  EXPECT_EQ(t.y, 71);
  EXPECT_EQ(t.cx, 186);
  EXPECT_EQ(t.cy, 76);
  EXPECT_EQ(t.menu, "");
  EXPECT_EQ(t.cls, "");
  EXPECT_EQ(t.title, "Tarvex Self-Extractor - Password");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.typeface, "MS Sans Serif");
  // Local style bits for the password edit control.
  const uint32_t ES_PASSWORD = 0x20, ES_AUTOHSCROLL = 0x80;
  const ExpectedControl expected[] = {
      {401, "STATIC", WS_GROUP, 6, 6, 174, 24,
       "This self-extracting Zip file is password protected.\n\nPlease type the &password:"},
      {402, "EDIT", WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 6, 38, 174, 12, ""},
      {1, "BUTTON", WS_TABSTOP | 1, 35, 56, 50, 14, "OK"},
      {2, "BUTTON", WS_TABSTOP, 101, 56, 50, 14, "Cancel"},
  };
  ExpectControls(t, expected, sizeof expected / sizeof expected[0]);
}

// The packed catalogue, the packed password template and the offset table all lie in the stub
// image, and none may contain any of the searched patterns.
TEST_F(CatalogueTest, PackedDataHoldsNoRecordSignature) {
  EXPECT_FALSE(HoldsRecordSignature(kPackedCatalogue, kPackedCatalogueSize));
  EXPECT_FALSE(HoldsRecordSignature(kPackedPasswordTemplate, kPackedPasswordTemplateSize));
  EXPECT_FALSE(HoldsRecordSignature((const uint8_t*)kCatalogueOffsets, sizeof kCatalogueOffsets));
  // The checker itself finds one.
  const uint8_t planted[] = {1, 0x50, 0x4B, 0x05, 0x06, 2};
  // A pattern placed in the middle of a buffer is found, so the false results above are
  // meaningful.
  EXPECT_TRUE(HoldsRecordSignature(planted, sizeof planted));
}

// A damaged catalogue stream: the header-corrupt box, then the unwind. An
// output that reaches the guard bytes is caught by them; one that stops short
// of the whole catalogue leaves texts or the dialog template missing.
TEST_F(CatalogueTest, DamagedStreamGivesTheHeaderCorruptBox) {
  // A named input stream for UnpackCatalogueFrom.
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  // The first half of the real stream, so decoding runs out of input partway through.
  std::vector<uint8_t> truncated(kPackedCatalogue, kPackedCatalogue + kPackedCatalogueSize / 2);
  std::vector<uint8_t> badType(kPackedCatalogue, kPackedCatalogue + kPackedCatalogueSize);
  // Bits 1 and 2 of the first byte hold the block type. Setting both leaves bit 0, the last-block
  // flag, as it was.
  badType[0] |= 6;  // block type 3 does not exist
  // The last two bytes of the block are guards. CATALOGUE_BLOCK - 1 bytes write up to index
  // CATALOGUE_BLOCK - 2, the first guard; CATALOGUE_BLOCK bytes reach both guards. The zero fill
  // writes values other than the guards' own, and the last case decodes to one byte fewer than the
  // catalogue.
  const Case cases[] = {
      {"reaches the first guard byte", StoredStream(CATALOGUE_BLOCK - 1, 'A')},
      {"reaches both guard bytes", StoredStream(CATALOGUE_BLOCK, 'A')},
      {"runs far past the block", StoredStream(40000, 'A')},
      {"overwrites the guards with other values", StoredStream(CATALOGUE_BLOCK, 0)},
      {"is cut in half", truncated},
      {"has a bad block type", badType},
      {"is short of the template", StoredStream(kUnpackedCatalogueSize - 1, 'A')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so exactly one box is expected per case.
    HostResetBoxes();
    const std::vector<uint8_t>& s = c.stream;
    uint32_t code = Unwound([&] { UnpackCatalogueFrom(s.data(), (uint32_t)s.size()); });
    EXPECT_EQ(code, (uint32_t)UNWIND_FAILED);
    // A failed unpack leaves no block behind, and memory mode is switched off even though the call
    // unwound.
    EXPECT_EQ(catalogueBlock, nullptr);
    ASSERT_EQ(HostBoxesShown().size(), 1u);
    EXPECT_EQ(HostBoxesShown()[0].text, kHeaderCorrupt);
    EXPECT_EQ(HostBoxesShown()[0].caption, "Tarvex Self-Extractor");
    EXPECT_EQ(extractState.memoryMode, 0u);
  }
}

TEST_F(CatalogueTest, StreamOfExactlyTheCatalogueSizeIsAccepted) {
  // Whatever decodes to the right size is taken as it is: the image
  // checksum, not the catalogue, vouches for the packed bytes.
  std::vector<uint8_t> s = StoredStream(kUnpackedCatalogueSize, 'B');
  // Any stream that decodes to exactly kUnpackedCatalogueSize bytes is accepted, whatever the
  // bytes are.
  ASSERT_EQ(Unwound([&] { UnpackCatalogueFrom(s.data(), (uint32_t)s.size()); }), 0u);
  ASSERT_NE(catalogueBlock, nullptr);
  EXPECT_TRUE(HostBoxesShown().empty());
  EXPECT_EQ(catalogueBlock[kUnpackedCatalogueSize - 1], 'B');
  // The byte right after the decoded data is zero, as the earlier zero-fill check expects.
  EXPECT_EQ(catalogueBlock[kUnpackedCatalogueSize], 0);
}

// UnpackInMemory must stop at the destination size, whether a stream crosses output flushes or
// spans several stored blocks.
TEST_F(CatalogueTest, MemoryModeOutputStopsAtTheDestinationEnd) {
  struct Case {
    size_t length;
    uint32_t destSize;
    int32_t result;
  };
  const Case cases[] = {
      {100, 100, 100},      // fits exactly
      {101, 100, -1},       // one byte too many
      {5000, 600, -1},      // across several output-buffer flushes
      {70000, 4096, -1},    // more than a window and several stored blocks
      {3000, 4096, 3000},   // more than one flush, fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " into " + std::to_string(c.destSize));
    std::vector<uint8_t> s = StoredStream(c.length, 0x33);
    // 256 bytes of 0xEE past destSize catch any write beyond the limit.
    std::vector<uint8_t> dest(c.destSize + 256, 0xEE);
    // The result is the length when it fits and -1 otherwise: 100 into 100 gives 100, 101 into 100
    // gives -1.
    EXPECT_EQ(UnpackInMemory(s.data(), (uint32_t)s.size(), dest.data(), c.destSize), c.result);
    // Even on overflow exactly destSize bytes are written. For example, 5000 into 600 fills 600
    // bytes with 0x33 and leaves every 0xEE byte after them.
    size_t filled = c.length < c.destSize ? c.length : c.destSize;
    for (size_t i = 0; i < filled; i++) ASSERT_EQ(dest[i], 0x33) << "byte " << i;
    for (size_t i = filled; i < dest.size(); i++) ASSERT_EQ(dest[i], 0xEE) << "byte " << i;
    EXPECT_EQ(extractState.memoryMode, 0u);
    EXPECT_EQ(extractState.inputCursor, nullptr);
    // Afterwards the output cursor is back at the buffer start, with nothing pending from this
    // stream.
    EXPECT_EQ(extractState.outputCursor, extractState.outputBuffer);
  }
}

TEST_F(CatalogueTest, NoMemoryForTheWorkBufferOrTheBlockIsHeaderCorrupt) {
  // Count the allocations a whole unpack makes: the work buffer first, the
  // decoder's tables, the catalogue block last.
  HostFailAllocationsAfter(100000);
  ASSERT_EQ(Unwound([] { UnpackCatalogue(); }), 0u);
  const long used = 100000 - HostAllocationsLeft();
  ASSERT_GE(used, 3);
  // The block is freed here and the pointer cleared, so the failing runs below start with no
  // block.
  GlobalFree(GlobalHandle(catalogueBlock));
  catalogueBlock = 0;

  // 0 makes the first allocation, the work buffer, fail. used - 1 lets all succeed except the last
  // one, the catalogue block.
  for (long allowed : {0L, used - 1}) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
    HostResetBoxes();
    HostFailAllocationsAfter(allowed);
    EXPECT_EQ(Unwound([] { UnpackCatalogue(); }), (uint32_t)UNWIND_FAILED);
    // The limit is lifted right after the run, so nothing after it fails on allocation.
    HostFailAllocationsAfter(-1);
    EXPECT_EQ(catalogueBlock, nullptr);
    ASSERT_EQ(HostBoxesShown().size(), 1u);
    EXPECT_EQ(HostBoxesShown()[0].text, kHeaderCorrupt);
  }
}

// The build-time packer: what it refuses, and how it steers clear of the
// signatures. Each case patches the generator's inputs in a Python run.
std::string RunGenerator(const std::string& setup) {
  // The script is written to the build directory and deleted after its run.
  std::string script = std::string(TARVEX_BIN_DIR) + "/catalogue_generator_case.py";
  FILE* f = fopen(script.c_str(), "w");
  // Returns an error string instead of generator output, so the caller's prefix check fails and
  // prints it.
  if (!f) return "cannot write " + script;
  // Copies MESSAGES into a list so a setup line can change it, and keeps the real raw_deflate so a
  // setup can wrap it. The script then prints "accepted" or "refused: " and the error; %% gives a
  // literal % in the Python code.
  fprintf(f,
          "import sys, zlib\n"
          "sys.path.insert(0, '%s/startup/catalogue')\n"
          "import generate, messages\n"
          "messages.MESSAGES = list(messages.MESSAGES)\n"
          "original_deflate = generate.raw_deflate\n"
          "%s\n"
          "try:\n"
          "    result = generate.generate()\n"
          "    print('accepted')\n"
          "except generate.GenerateError as error:\n"
          "    print('refused: %%s' %% error)\n",
          TARVEX_SOURCE_DIR, setup.c_str());
  fclose(f);
  std::string out;
  // stderr is merged in, so a Python traceback appears in the output and shows up in the failure
  // message.
  FILE* p = popen(("python3 " + script + " 2>&1").c_str(), "r");
  if (!p) return "cannot run python3";
  char line[512];
  while (fgets(line, sizeof line, p)) out += line;
  pclose(p);
  // The temporary script is removed even when the run printed an error.
  remove(script.c_str());
  return out;
}

// Each setup line changes the generator's inputs. Both template-copy cases pad message 41 around
// 5619 - 1024; the refused one puts the template at 5619 - 1024 + 1 = 4596, one byte later than
// the accepted one. In the last case every packing except one parameter combination gives bad
// bytes.
TEST(CatalogueGenerator, RefusesWhatTheStubCannotCarry) {
  struct Case {
    const char* name;
    const char* setup;
    const char* expect;  // start of the output
  };
  const Case cases[] = {
      {"the texts as they are", "", "accepted"},
      {"a message missing", "messages.MESSAGES.pop()", "refused: the catalogue needs 60"},
      {"a text beyond 7-bit", "messages.MESSAGES[5] = 'caf\\u00e9'", "refused: message 5 holds"},
      {"a carriage return", "messages.MESSAGES[0] = 'a\\r\\nb'", "refused: message 0 holds"},
      {"a tab", "messages.MESSAGES[12] = 'a\\tb'", "refused: message 12 holds"},
      {"texts too long for the block", "messages.MESSAGES[26] = 'x' * 5000",
       "refused: the unpacked catalogue takes"},
      // Just short enough to fit the block, but the 1024-byte copy taken
      // from the template's start would run past it.
      {"template copy leaving the block",
       "messages.MESSAGES[41] = 'x' * (5619 - 1024 + 1 - generate.build_texts()[0][-1])",
       "refused: the main dialog template starts at 4596"},
      {"template copy just inside the block",
       "messages.MESSAGES[41] = 'x' * (5619 - 1024 - generate.build_texts()[0][-1])", "accepted"},
      {"every packing holds a signature",
       "generate.raw_deflate = lambda d, l, m, s: original_deflate(d, l, m, s) + b'PK\\x05\\x06'",
       "refused: every packing of the catalogue"},
      {"a packing that would end in the start of a signature",
       "generate.raw_deflate = lambda d, l, m, s: original_deflate(d, l, m, s) + b'KQV'",
       "refused: every packing of the catalogue"},
      // Only one packing is clean: the search has to find it, and what it
      // writes must still unpack to the catalogue.
      {"one clean packing",
       "generate.raw_deflate = lambda d, l, m, s: original_deflate(d, l, m, s) "
       "if (l, m, s) == (2, 3, zlib.Z_FIXED) else b'\\x01PK00'",
       "accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = RunGenerator(c.setup);
    // Only the start of the output is compared; the whole output is printed on a mismatch.
    EXPECT_EQ(out.compare(0, strlen(c.expect), c.expect), 0) << out;
  }
}

}  // namespace
