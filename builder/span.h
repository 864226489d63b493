// Spanned sets: a self-extractor whose archive is cut into volume files, one
// per removable disk, written as folders DIR/disk1, DIR/disk2, ... with the
// disk's volume label in a ".windows-label" file beside the volume.
//
// The stub reads a set sequentially and switches disks only in a few places:
// when a record signature, a local header or a refill of member data comes
// up short. Everything it reads with a single read or passes with a seek
// (the 26 header bytes, the name, the extra field, the 12-byte encryption
// header, a folder entry's data, a data descriptor) must therefore lie whole
// in one volume; only member data may run on into the next.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "builder/make.h"

struct SpanOptions {
  uint64_t volumeSize = 0;   // the most a disk holds (its files together)
  std::string dir;           // the folder that receives disk1, disk2, ...
  bool exeVolumes = false;   // volumes named .EXE; the program is volume 1
};

// Parses a --span size: a decimal count of bytes with an optional k, m or g
// (powers of 1024). False for anything else, zero included.
bool ParseSpanSize(const std::string& text, uint64_t* size);

// One piece of the byte stream that is laid out over the volumes: `head`
// bytes that must lie whole in one volume, then `body` bytes that may be cut
// anywhere, then `tail` bytes that must follow at least one body byte in the
// same volume (a data descriptor, which is passed with a seek).
struct SpanItem {
  uint64_t head = 0;
  uint64_t body = 0;
  uint32_t tail = 0;
};

struct SpanPlan {
  std::vector<uint64_t> volumeLengths;  // file length of every volume
  std::vector<uint32_t> volumeOf;       // per item: the volume of its head
  std::vector<uint64_t> offsetOf;       // per item: its head's offset there
};

// Lays the items out over volumes of `room` bytes; the first volume holds
// `firstRoom` bytes and its stream starts at `firstStart` (the program's own
// bytes before it). A body that runs on into the next volume is cut so that
// the part on the next volume is a multiple of 4 bytes long where the room
// allows: a member skipped at the overwrite question is passed with a seek
// past the volume's end, and the walk then looks for the next record in
// 4-byte steps from the start of the next volume. False, with the index of
// the item that cannot be placed in `badItem`, when a head (with its tail
// where the body is empty) is larger than `room`.
bool PlanSpan(const std::vector<SpanItem>& items, uint64_t firstStart, uint64_t firstRoom,
              uint64_t room, SpanPlan* plan, size_t* badItem);

// A member of the archive as the stub walks it: where its local header lies
// and how many bytes it takes up to the end of its descriptor.
struct SpanMember {
  uint64_t offset;
  uint64_t length;
  std::string name;
};

// Walks the local headers in file[from, to) as the stub does and gives each
// member's item: the headers, name, extra field and encryption header as the
// head (a folder entry's data and descriptor too), the rest of the data as
// the body, a data descriptor as the tail (the head's, when there is no
// body). False, with the offset in `badAt`,
// when the walk does not end exactly at `to`.
bool SpanMemberItems(const std::vector<uint8_t>& file, uint64_t from, uint64_t to,
                     std::vector<SpanItem>* items, std::vector<SpanMember>* members, uint64_t* badAt);

// The disk folders' label text for disk n (1-based): "PKBACK# 001" ...
std::string SpanLabel(unsigned disk);

// Makes the self-extractor of `options` as a spanned set in span.dir. Only
// the file name of options.output is used. On failure returns false with one
// sentence in `error` and leaves nothing behind.
bool MakeSpannedSet(const MakeOptions& options, const SpanOptions& span, std::string* error,
                    MakeReport* report = nullptr);
