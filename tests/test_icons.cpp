// Icons: reading .ico files, putting them into the stub's resource section
// and reading them back, and the stub's own icon.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/image/icons.h"
#include "builder/image/sfx_format.h"
#include "tests/support.h"

namespace {

// TARVEX_BIN_DIR comes from the build; the built stub executable is read from there.
const std::string kBin = TARVEX_BIN_DIR;
const std::string kStub = kBin + "/tarvex-stub.exe";

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Little-endian encoders: U16(0x1234) gives the bytes 34 12, and U32 writes its low half first.
std::string U16(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }
std::string U32(uint32_t v) { return U16((uint16_t)v) + U16((uint16_t)(v >> 16)); }

// An icon image as a DIB: header, colour table, colour rows and mask rows,
// the pixels a pattern of `seed` so that images differ.
std::string Dib(int size, int bits, unsigned seed) {
  // Only depths of 8 bits or fewer have a colour table, 2^bits entries of 4 bytes each; 4 bits
  // gives 16 entries.
  int colours = bits <= 8 ? 1 << bits : 0;
  // Rows are padded to whole 32-bit words: a 16-pixel 4-bit row takes (64+31)/32*4 = 8 bytes and
  // its 1-bit mask row 4 bytes.
  int colourRow = (size * bits + 31) / 32 * 4, maskRow = (size + 31) / 32 * 4;
  // A 40-byte header with the height doubled to cover the colour and mask halves, one plane, no
  // compression and the byte size of both halves.
  std::string d = U32(40) + U32(size) + U32(2 * size) + U16(1) + U16(bits) + U32(0) +
                  U32(size * (colourRow + maskRow)) + U32(0) + U32(0) + U32(0) + U32(0);
  d += PseudoRandomBytes(4 * colours + size * colourRow, seed);
  d += std::string(size * maskRow, '\0');
  return d;
}

// size goes into the directory's one-byte width and height; images of 256 pixels or more are given
// 0 here.
struct Image {
  uint8_t size;
  uint16_t bits;
  std::string data;
};

std::string Ico(const std::vector<Image>& images) {
  // Directory header: reserved 0, type 1 for an icon, then the image count.
  std::string out = U16(0) + U16(1) + U16((uint16_t)images.size());
  // Image data follows the 6-byte header and one 16-byte entry per image; a single image starts at
  // offset 22.
  uint32_t offset = 6 + 16 * (uint32_t)images.size();
  for (const Image& i : images) {
    // Width, height, a colour count of 16 for 4-bit images and 0 otherwise, and a reserved zero
    // byte.
    out += std::string{(char)i.size, (char)i.size, (char)(i.bits == 4 ? 16 : 0), 0};
    // One plane, the bit count, the data size and its offset, which advances past each image in
    // turn.
    out += U16(1) + U16(i.bits) + U32((uint32_t)i.data.size()) + U32(offset);
    offset += (uint32_t)i.data.size();
  }
  for (const Image& i : images) out += i.data;
  return out;
}

std::vector<uint8_t> ReadStub() {
  std::string bytes = ReadFileBytes(kStub);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Compares the directory fields and the whole data of each image, pairwise and in order.
void ExpectSameImages(const std::vector<IconImage>& got, const std::vector<IconImage>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].width, want[i].width);
    EXPECT_EQ(got[i].height, want[i].height);
    EXPECT_EQ(got[i].colourCount, want[i].colourCount);
    EXPECT_EQ(got[i].planes, want[i].planes);
    EXPECT_EQ(got[i].bitCount, want[i].bitCount);
    EXPECT_TRUE(got[i].data == want[i].data);
  }
}

TEST(IconFile, RefusesWhatIsNotAWholeIcon) {
  const std::string good = Ico({{16, 4, Dib(16, 4, 1)}});
  std::string cursor = good;
  // Byte 2 is the low byte of the directory type, and type 2 marks a cursor.
  cursor[2] = 2;
  std::string noImages = U16(0) + U16(1) + U16(0);
  // The header plus only half of the 16-byte entry.
  std::string shortList = good.substr(0, 6 + 8);
  // One byte short, so the image's data runs past the end of the file.
  std::string pastEnd = good.substr(0, good.size() - 1);
  std::string notBitmap = good;
  notBitmap[6 + 16] = 41;  // the header size of a DIB that is none
  std::string twoPlanes = good;
  // Offset 12 inside the DIB header is its plane count.
  twoPlanes[6 + 16 + 12] = 2;
  std::string huge = good;
  // One byte over 4 MiB, 4194305 bytes, padded with zeros.
  huge.resize(4u << 20 | 1);
  struct Case { const char* name; std::string bytes; const char* why; };
  const Case cases[] = {
      {"empty", "", "is not an icon file (it does not start with an icon directory)"},
      {"a text", "hello, this is no icon", "is not an icon file (it does not start with an icon directory)"},
      {"a PNG", "\x89PNG\r\n\x1a\n....", "is not an icon file (it does not start with an icon directory)"},
      {"a cursor", cursor, "is a cursor file, not an icon file"},
      {"no images", noImages, "is an icon file without images"},
      {"short list", shortList,
       "is not a whole icon file: its directory lists 1 images but the file ends inside the list"},
      {"cut short", pastEnd, "is not a whole icon file: image 1 lies past the end of the file"},
      {"not a bitmap", notBitmap, "is not an icon file: image 1 is neither a bitmap nor a PNG picture"},
      {"two planes", twoPlanes, "is not an icon file: image 1 is neither a bitmap nor a PNG picture"},
      {"too big", huge, "is 4194305 bytes long; an icon file of at most 4 MiB is taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<IconImage> images;
    std::string why;
    EXPECT_FALSE(ParseIconFile(Bytes(c.bytes), &images, &why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(IconFile, TakesBitmapAndPngImagesWithTheirDirectory) {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + PseudoRandomBytes(300, 7);
  std::vector<IconImage> images;
  std::string why;
  // A 4-bit DIB at 32 pixels and a PNG whose directory width is 0.
  ASSERT_TRUE(ParseIconFile(Bytes(Ico({{32, 4, Dib(32, 4, 2)}, {0, 32, png}})), &images, &why)) << why;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 32);
  // The colour count is the directory byte Ico writes for 4-bit images.
  EXPECT_EQ(images[0].colourCount, 16);
  EXPECT_EQ(images[0].bitCount, 4);
  EXPECT_TRUE(images[0].data == Bytes(Dib(32, 4, 2)));
  EXPECT_EQ(images[1].width, 0);  // 256
  EXPECT_EQ(images[1].bitCount, 32);
  EXPECT_TRUE(images[1].data == Bytes(png));
}

TEST(StubIcon, IsOursAt32And16PixelsIn16Colours) {
  // Runs only when the stub has been built.
  if (!FileExists(kStub)) GTEST_SKIP() << "the stub is not built";
  std::string dir = MakeTempDir();
  // Draws the reference icon with the script from the source tree into a temporary directory.
  ASSERT_EQ(RunShell("python3 '" TARVEX_SOURCE_DIR "/startup/icon/draw_icon.py' '" + dir + "/ours.ico'"), 0);
  std::vector<IconImage> drawn, shown;
  std::string why;
  ASSERT_TRUE(ParseIconFile(Bytes(ReadFileBytes(dir + "/ours.ico")), &drawn, &why)) << why;
  ASSERT_TRUE(ReadIcons(ReadStub(), &shown, &why)) << why;
  // The stub's icons must equal the drawn ones, image for image.
  ExpectSameImages(shown, drawn);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].width, 32);
  EXPECT_EQ(shown[1].width, 16);
  for (const IconImage& i : shown) EXPECT_EQ(i.bitCount, 4);
  std::filesystem::remove_all(dir);
}

// The resource section of an image, as bytes.
std::string ResourceSection(const std::vector<uint8_t>& image) {
  PeImage pe;
  std::string why;
  EXPECT_TRUE(ParsePe(image, &pe, &why)) << why;
  // Data directory 2 holds the resources; its 8-byte entry starts with the RVA, and the section
  // starting at that RVA is returned, or an empty string when none does.
  uint32_t rva = GetU32(&image[pe.optionalHeader + OPT_DATA_DIRECTORIES + 2 * 8]);
  for (const PeSection& s : pe.sections)
    if (s.virtualAddress == rva) return std::string(image.begin() + s.rawOffset, image.begin() + s.rawOffset + s.rawSize);
  return "";
}

TEST(ReplaceIcons, TheImageCarriesExactlyTheGivenImagesAndKeepsTheManifest) {
  if (!FileExists(kStub)) GTEST_SKIP() << "the stub is not built";
  const std::vector<uint8_t> stub = ReadStub();
  PeImage before;
  std::string why;
  ASSERT_TRUE(ParsePe(stub, &before, &why)) << why;
  // The stub's manifest must survive icon replacement within the same resource section.
  const std::string manifest = "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>";
  ASSERT_NE(ResourceSection(stub).find(manifest), std::string::npos);

  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + PseudoRandomBytes(5000, 9);
  struct Case { const char* name; std::vector<Image> images; };
  const Case cases[] = {
      {"one small image", {{16, 1, Dib(16, 1, 3)}}},
      {"three, one a PNG", {{48, 8, Dib(48, 8, 4)}, {32, 4, Dib(32, 4, 5)}, {0, 32, png}}},
      {"large", {{0, 32, Dib(128, 32, 6)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<IconImage> given, shown;
    ASSERT_TRUE(ParseIconFile(Bytes(Ico(c.images)), &given, &why)) << why;
    // Each case starts from a fresh copy of the stub.
    std::vector<uint8_t> image = stub;
    ASSERT_TRUE(ReplaceIcons(&image, given, &why)) << why;
    ASSERT_TRUE(ReadIcons(image, &shown, &why)) << why;
    ExpectSameImages(shown, given);

    // The headers describe the new section, which stays the last one.
    PeImage after;
    ASSERT_TRUE(ParsePe(image, &after, &why)) << why;
    // The grown resource section is expected to stay last, so the file must end exactly where its
    // raw data ends.
    const PeSection& rsrc = after.sections.back();
    EXPECT_EQ(image.size(), (size_t)rsrc.rawOffset + rsrc.rawSize);
    EXPECT_EQ(rsrc.rawSize % after.fileAlignment, 0u);
    EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
    const uint8_t* opt = &image[after.optionalHeader];
    // Offset 4 of data directory entry 2 is the resource size, which must equal the section's
    // virtual size.
    EXPECT_EQ(GetU32(opt + OPT_DATA_DIRECTORIES + 2 * 8 + 4), rsrc.virtualSize);
    // SizeOfImage is the section's end rounded up to the section alignment; an end at 0x6234 with
    // alignment 0x1000 gives 0x7000.
    EXPECT_EQ(after.sizeOfImage, (rsrc.virtualAddress + rsrc.virtualSize + after.sectionAlignment - 1) /
                                     after.sectionAlignment * after.sectionAlignment);
    // The initialized-data size changes by exactly the change in the last section's raw size.
    EXPECT_EQ(GetU32(opt + OPT_SIZE_OF_INITIALIZED_DATA),
              GetU32(&stub[before.optionalHeader + OPT_SIZE_OF_INITIALIZED_DATA]) -
                  before.sections.back().rawSize + rsrc.rawSize);
    // Everything before the resource section is as it was.
    EXPECT_TRUE(std::equal(stub.begin() + before.sizeOfHeaders, stub.begin() + rsrc.rawOffset,
                           image.begin() + before.sizeOfHeaders));
    EXPECT_NE(ResourceSection(image).find(manifest), std::string::npos);

    // Replacing again gives the same bytes: nothing of the first icon stays.
    std::vector<uint8_t> again = image;
    ASSERT_TRUE(ReplaceIcons(&again, given, &why)) << why;
    EXPECT_TRUE(again == image);
  }
}

TEST(ReplaceIcons, RefusesAResourceSectionThatCannotGrow) {
  if (!FileExists(kStub)) GTEST_SKIP() << "the stub is not built";
  std::vector<uint8_t> image = ReadStub();
  PeImage pe;
  std::string why;
  ASSERT_TRUE(ParsePe(image, &pe, &why)) << why;
  // Give the image one more section after the resources.
  uint8_t* h = &image[pe.sectionTable + pe.sectionCount * SECTION_HEADER_SIZE];
  const PeSection& last = pe.sections.back();
  memcpy(h, ".after\0\0", 8);
  // Section header fields: virtual size at 8, virtual address at 12, raw size at 16 and raw data
  // pointer at 20; the raw data is the 0x200 zero bytes appended at the end of the file.
  PutU32(h + 8, 0x200);
  PutU32(h + 12, last.virtualAddress + 0x1000);
  PutU32(h + 16, 0x200);
  PutU32(h + 20, (uint32_t)image.size());
  // Raising the section count in the file header makes the parser see the new section.
  PutU16(&image[pe.lfanew + PE_NUMBER_OF_SECTIONS], (uint16_t)(pe.sectionCount + 1));
  image.resize(image.size() + 0x200, 0);
  std::vector<IconImage> big;
  ASSERT_TRUE(ParseIconFile(Bytes(Ico({{0, 32, Dib(64, 32, 8)}})), &big, &why)) << why;
  std::vector<uint8_t> kept = image;
  // With another section after the resources the call must fail with this message and leave the
  // image byte for byte as it was.
  EXPECT_FALSE(ReplaceIcons(&image, big, &why));
  EXPECT_EQ(why, "keeps its resources before other sections, with no room there for this icon");
  EXPECT_TRUE(image == kept);
}

}  // namespace
