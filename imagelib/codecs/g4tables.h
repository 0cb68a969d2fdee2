// Lookup tables of the Group 4 codec. g4tables.cpp is generated: the generator is the test
// tests/imagelib/g4_tables_test.cpp, which rebuilds every table from the T.4 code lists and
// compares (run it with QEL_G4_TABLES_OUT=<path> to write a fresh g4tables.cpp).
#pragma once

#include <cstdint>

// One code to emit: `bits` low-order bits of `code`, most significant first.
struct G4Code {
  uint16_t code;
  uint8_t bits;
};

// Run codes by length: terminating codes for 0..63, make-up codes by n / 64 for 1..40 (64 to
// 2560; 1792 and up are the extended codes, the same for both colours; entry 0 is unused).
extern const G4Code g4WhiteTerm[64];
extern const G4Code g4BlackTerm[64];
extern const G4Code g4WhiteMakeup[41];
extern const G4Code g4BlackMakeup[41];

// Changing elements of one byte whose preceding bit is clear: g4ChangeCount[v] positions
// (0 = most significant bit) in g4ChangePos[v][0 ..], the rest of the row padded with 8.
extern const uint8_t g4ChangeCount[256];
extern const uint8_t g4ChangePos[256][8];

// Mode codes, indexed by the next 7 bits: (kind << 4) | code length.
enum G4ModeKind : uint8_t {
  kG4ModeVL3 = 0,  // vertical kinds 0..6: a1 - b1 = kind - 3
  kG4ModeV0 = 3,
  kG4ModeVR3 = 6,
  kG4ModePass = 7,
  kG4ModeHorizontal = 8,
  kG4ModeZeros = 9,    // seven zero bits: only EOFB may follow
  kG4ModeInvalid = 10  // "0000001": an extension code
};
extern const uint8_t g4ModeTable[128];

// Run decoding, two levels. The primary table of a colour is indexed by the next 8 bits.
// kind 0: a code of `bits` bits (total) with run `value`; kind 1: look up entry `value` +
// (the `bits` bits after the first 8) of the colour's secondary table; kind 2: no code.
struct G4RunEntry {
  uint16_t value;
  uint8_t bits;
  uint8_t kind;
};
enum G4RunKind : uint8_t { kG4RunCode = 0, kG4RunSub = 1, kG4RunInvalid = 2 };
extern const G4RunEntry g4WhiteRuns[256];
extern const G4RunEntry g4BlackRuns[256];
extern const G4RunEntry g4WhiteRunsSub[];
extern const G4RunEntry g4BlackRunsSub[];
extern const uint32_t g4WhiteRunsSubSize;
extern const uint32_t g4BlackRunsSubSize;
