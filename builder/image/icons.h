// The self-extractor's icon: reading a packager's .ico file, putting its
// images into the stub's resource section in place of the stub's own, and
// reading the icon of a PE file back.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// One image of an icon, with the description its directory entry gives.
struct IconImage {
  uint8_t width = 0, height = 0;  // 0 stands for 256
  uint8_t colourCount = 0;
  uint16_t planes = 0, bitCount = 0;
  std::vector<uint8_t> data;  // a DIB (header, colours, masks) or a PNG file
};

// Reads an .ico file: its directory and every image it lists. False, with
// `why` saying what is wrong in words that follow "<file>: ", when the bytes
// are not an icon file.
bool ParseIconFile(const std::vector<uint8_t>& bytes, std::vector<IconImage>* images, std::string* why);

// Replaces every icon of the PE image (group icons and their images) by one
// group icon, id 1, made of `images`, and keeps every other resource as it
// was. The resource section is written anew; when it grows it must be the
// image's last section. The image is cut or extended to its new end, and
// the section header, the resource directory entry, the image size and the
// size of initialised data follow. False, with `why` (words that follow
// "<stub>: the stub "), when the image cannot take the icon.
bool ReplaceIcons(std::vector<uint8_t>* image, const std::vector<IconImage>& images, std::string* why);

// One resource with numbers for its name and language, as make writes them.
struct NumberedResource {
  uint16_t name = 1, language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// Replaces every resource of the numbered type `type` by `items` and keeps
// every other resource as it was; the section is written anew as
// ReplaceIcons writes it. False, with `why` as there.
bool ReplaceResourcesOfType(std::vector<uint8_t>* image, uint16_t type, const std::vector<NumberedResource>& items,
                            std::string* why);

// The resources of the numbered type `type` (those with numbered names and
// languages), in the tree's order. False, with `why`, when the file has no
// readable resources.
bool ReadResourcesOfType(const std::vector<uint8_t>& file, uint16_t type, std::vector<NumberedResource>* items,
                         std::string* why);

// The images of the first group icon of the PE file `file` (the whole file,
// or at least its image), in the group's order: what the shell shows for
// the file. False, with `why`, when the file has no readable icon.
bool ReadIcons(const std::vector<uint8_t>& file, std::vector<IconImage>* images, std::string* why);
