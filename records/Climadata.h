#pragma once
// Station report files (*.ClimaRep): blocks of 512 bytes, one service report
// a block, decoded into sClimaRep.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/DateTime.h"

namespace norvia {

constexpr std::size_t kClimaRepBlockSize = 512;
// Bytes 510 and 511 hold the used length of the block (big-endian); the
// fields never reach into them.
constexpr std::size_t kClimaRepContentSize = 510;
// A station writes a block for each service it performs, and the import
// deletes each file it took: 65,536 blocks (32 MiB), more than twice a busy
// workshop's ten years of services (30,000), are more than a station ever
// leaves in one file. A larger file is no report file; it is refused before
// it is read.
constexpr std::uint64_t kMaxClimaRepBlocks = 65536;
constexpr std::uint64_t kMaxClimaRepFileBytes = kMaxClimaRepBlocks * kClimaRepBlockSize;

// A decoded report block. Texts are UTF-8, converted from code page 1252
// after being cut to the width the station gives them.
struct sClimaRep {
  uint8_t ModelCode = 0;
  std::string Maker, Model, SerNum, Ver;
  uint32_t Param1 = 0;
  uint8_t GasCode = 0;  // 0 R134a, 1 R1234yf, other values none
  uint8_t Param2 = 0;
  uint16_t Param3 = 0;
  uint8_t OilMethod = 0;    // 1 by the scale, 2 by the oil type, 3 as measured
  uint8_t OilUnitMode = 0;  // 1 shows oil in millilitres
  uint8_t OilType = 0;
  uint16_t OilScale = 0;  // thousandths
  int32_t PhaseStatus[5] = {};  // 4 means done; [2] tracer, [3] oil injection
  std::string ShortRegNo, CarDesc, CarMaker, CarModel, CarVariant;
  sDateTime StartDate{}, EndDate{};
  int32_t GasRec = 0;  // grams recovered from the vehicle
  int16_t OilRec = 0;
  uint16_t VacTime = 0;      // seconds
  uint16_t VacTestTime = 0;  // shown unchanged
  int16_t Param4 = 0;
  uint8_t Param5 = 0;
  int16_t Param6 = 0;
  int16_t Param7 = 0;
  int16_t OilInj = 0;
  uint16_t OilInjByType = 0;
  int32_t GasInj = 0;  // grams charged into the vehicle
  std::string Operator;
  // The optional tail.
  std::string RegNo, TailText1, TailText2;
  uint32_t TailParam1 = 0;
  uint8_t TailParam2 = 0, TailParam3 = 0;
  uint64_t TailParam4 = 0;
  int16_t OilInjected = 0;  // computed from OilMethod when 0
  int32_t TailVersion = 1;
  uint8_t TailParam5 = 0, TailParam6 = 0;
  uint16_t TailValues[6] = {};
  int32_t TailValue7 = 0;
};

// Decodes one block. Reading is bounded by the block's first 510 bytes: a
// field that would run past them keeps its start value and ends the
// decoding, and a text without its ending 0 byte takes what is left. The tail
// is read as far as `usedLength` says; without tail, RegNo is ShortRegNo.
void ParseClimaRep(std::span<const uint8_t> block, uint16_t usedLength, sClimaRep& report);

// The used length of a whole block (its last two bytes, big-endian).
uint16_t ClimaRepUsedLength(std::span<const uint8_t, kClimaRepBlockSize> block);

// A 7-byte report date: day, month, year (2 bytes, big-endian), hour, minute, second.
void DecodeClimaDate(std::span<const uint8_t, 7> bytes, sDateTime& date);

// The display text of a station serial number: for the edition's station
// models the product number and the rearranged serial; `removeBlanks` drops
// the blanks for the models that show them without. Other models: the serial.
std::string FormatClimaSerial(int modelCode, const std::string& serial, bool removeBlanks);

}  // namespace norvia
