// The start-up sequence, shared by the stub and the native tools: signatures,
// CRC table, own file and self-check, work buffers, catalogue, first disk,
// payload strings, end record. Returns normally or leaves through the unwind
// point in force.
#pragma once

void SfxStartup();

// Takes the three process-wide text blocks (caption, info text, message
// buffer); false when one cannot be had.
bool TakeTextBlocks();

// Releases the decoder window and the two I/O buffers and closes the input
// and output files.
void FreeRunResources();
