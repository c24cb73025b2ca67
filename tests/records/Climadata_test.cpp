/*
 * Checks that ParseClimaRep turns fixed-size station report blocks into sClimaRep values. The
 * blocks come from the MakeReports generator or are built byte by byte. The tests cover each
 * field, the layout's offsets, how the used length in a block's last two bytes limits how much of
 * the tail is read, and damaged or short blocks. Block cuts one block out of a generated file, and
 * Decode reads the block's used length before parsing, the order most tests here rely on. The last
 * two tests cover code page 1252 conversion and FormatClimaSerial.
 */
#include "records/Climadata.h"

#include <gtest/gtest.h>

#include <vector>

#include "records/Cp1252.h"
#include "tests/records/RecordsTestSupport.h"

namespace norvia {
namespace {

using test::MakeReports;
using test::ReadFile;
using test::TempDir;

// Copies block number index out of the file's bytes. The file must hold at least index + 1 whole
// blocks, placed back to back as the generator writes them.
std::vector<uint8_t> Block(const std::string& bytes, std::size_t index = 0) {
  auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(index * kClimaRepBlockSize);
  return std::vector<uint8_t>(begin, begin + kClimaRepBlockSize);
}

sClimaRep Decode(const std::vector<uint8_t>& block) {
  sClimaRep report;
  // The used length is taken from the block's own last two bytes and then handed to the parser, so
  // the block must be at least 512 bytes long for the span.
  ParseClimaRep(block, ClimaRepUsedLength(std::span<const uint8_t, 512>(block.data(), 512)), report);
  return report;
}

// The values overflow the texts' widths, carry code page 1252 letters, quotes and a dash, and sit
// at the limits of their integer types, so truncation, conversion and sign are all checked at
// once.
constexpr char kFullBlock[] = R"({
  "ModelCode": 34, "Maker": "Quillmar", "Model": "Station Élite with a very long model name",
  "SerNum": "0912AB34567XYZ", "Ver": "1.23", "Param1": 4000000000, "GasCode": 1,
  "Param3": 65535, "OilMethod": 2, "OilUnitMode": 1, "OilType": 3, "OilScale": 900,
  "PhaseStatus": [1, 2, 4, 4, 255], "ShortRegNo": "AB123CD", "CarDesc": "Wartung – Öl & \"Filter\"",
  "CarMaker": "Fiat", "CarModel": "Punto", "CarVariant": "1.2 8V",
  "StartDate": [5, 3, 2009, 14, 7, 9], "EndDate": [5, 3, 2009, 14, 47, 0],
  "GasRec": -12345, "OilRec": -7, "VacTime": 1799, "VacTestTime": 300,
  "OilInj": 15, "OilInjByType": 65535, "GasInj": 2147483647, "Operator": "Renée",
  "RegNo": "AB-123-CD long tail number", "TailText1": "12345678X", "TailText2": "t2",
  "TailParam1": 7, "TailParam4": 18446744073709551615, "OilInjected": -2,
  "TailVersion": 3, "TailValues": [1, 2, 3, 4, 5, 65535], "TailValue7": -300
})";

TEST(ClimadataTest, DecodesEveryFieldOfAPeerBlock) {
  TempDir dir;
  MakeReports(dir, R"([{"path": ")" + (dir / "a.ClimaRep").string() + R"(", "blocks": [)" +
                       kFullBlock + "]}]");
  sClimaRep r = Decode(Block(ReadFile(dir / "a.ClimaRep")));
  EXPECT_EQ(r.ModelCode, 34);
  EXPECT_EQ(r.Maker, "Quillmar");
  EXPECT_EQ(r.Model, "Station Élite with a very");  // 25 characters of code page 1252
  // SerNum keeps 13 of its 14 characters; RegNo and TailText1 below are cut the same way, to 25
  // and 8.
  EXPECT_EQ(r.SerNum, "0912AB34567XY");
  EXPECT_EQ(r.Ver, "1.23");
  // 4000000000 only fits unsigned 32 bits; GasInj and TailParam4 below sit at the int32 and uint64
  // maxima.
  EXPECT_EQ(r.Param1, 4000000000u);
  EXPECT_EQ(r.GasCode, 1);
  EXPECT_EQ(r.Param3, 65535);
  EXPECT_EQ(r.OilMethod, 2);
  EXPECT_EQ(r.OilUnitMode, 1);
  EXPECT_EQ(r.OilType, 3);
  EXPECT_EQ(r.OilScale, 900);
  EXPECT_EQ(r.PhaseStatus[2], 4);
  EXPECT_EQ(r.PhaseStatus[4], 255);
  EXPECT_EQ(r.ShortRegNo, "AB123CD");
  // The en dash and Ö, one byte each in code page 1252, come back as UTF-8.
  EXPECT_EQ(r.CarDesc, "Wartung – Öl & \"Filter\"");
  EXPECT_EQ(r.CarModel, "Punto");
  EXPECT_EQ(r.CarVariant, "1.2 8V");
  EXPECT_EQ(r.StartDate.Day, 5);
  EXPECT_EQ(r.StartDate.Month, 3);
  EXPECT_EQ(r.StartDate.Year, 2009);
  EXPECT_EQ(r.StartDate.Second, 9);
  EXPECT_EQ(r.EndDate.Minute, 47);
  EXPECT_EQ(r.GasRec, -12345);
  EXPECT_EQ(r.OilRec, -7);
  EXPECT_EQ(r.VacTime, 1799);
  EXPECT_EQ(r.VacTestTime, 300);
  EXPECT_EQ(r.OilInj, 15);
  EXPECT_EQ(r.OilInjByType, 65535);
  EXPECT_EQ(r.GasInj, 2147483647);
  EXPECT_EQ(r.Operator, "Renée");
  EXPECT_EQ(r.RegNo, "AB-123-CD long tail numbe");
  EXPECT_EQ(r.TailText1, "12345678");
  EXPECT_EQ(r.TailParam1, 7u);
  EXPECT_EQ(r.TailParam4, 18446744073709551615ull);
  EXPECT_EQ(r.OilInjected, -2);
  EXPECT_EQ(r.TailVersion, 3);
  EXPECT_EQ(r.TailValues[5], 65535);
  EXPECT_EQ(r.TailValue7, -300);
}

// Offsets worked out by hand from the layout, with every text empty (its 0
// byte only): the decoder and the generator above must both agree with them.
TEST(ClimadataTest, FieldOffsetsWorkedOutByHand) {
  std::vector<uint8_t> block(kClimaRepBlockSize, 0);
  auto put = [&](std::size_t offset, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  put(0, {34});                          // ModelCode; texts 2-5 at 1, 2, 3, 4
  put(9, {1});                           // GasCode, after Param1 at 5..8
  // Numbers are big-endian: 0x03 * 256 + 0x84 = 768 + 132 = 900.
  put(16, {0x03, 0x84});                 // OilScale 900
  put(18, {0, 0, 4, 0, 0});              // PhaseStatus; texts 15-19 at 23..27
  // The year takes two bytes, 0x07D9 = 7 * 256 + 217 = 2009, so StartDate fills bytes 28..34.
  put(28, {5, 3, 0x07, 0xD9, 14, 7, 9});  // StartDate 05/03/2009 14:07:09
  // Two's complement: 0xFFFFCFC7 lies 0x3039 = 12345 below 2^32.
  put(42, {0xFF, 0xFF, 0xCF, 0xC7});     // GasRec -12345
  put(48, {0x07, 0x07});                 // VacTime 1799
  put(63, {0x00, 0x00, 0x01, 0xF4});     // GasInj 500
  put(67, {'R', 'e', 'n', 0});           // Operator
  put(71, {'X', 0});                     // RegNo, the tail's first field
  // Big-endian like the other numbers: 0x00 * 256 + 72 = 72.
  put(510, {0x00, 72});                  // used length: the tail stops after RegNo
  sClimaRep r = Decode(block);
  EXPECT_EQ(r.ModelCode, 34);
  EXPECT_EQ(r.GasCode, 1);
  EXPECT_EQ(r.OilScale, 900);
  EXPECT_EQ(r.PhaseStatus[2], 4);
  EXPECT_EQ(r.StartDate.Year, 2009);
  EXPECT_EQ(r.StartDate.Second, 9);
  EXPECT_EQ(r.GasRec, -12345);
  EXPECT_EQ(r.VacTime, 1799);
  EXPECT_EQ(r.GasInj, 500);
  EXPECT_EQ(r.Operator, "Ren");
  EXPECT_EQ(r.RegNo, "X");
  // Fields past the used length keep their defaults, so TailVersion stays 1.
  EXPECT_EQ(r.TailVersion, 1);

  TempDir dir;
  // The generator, given the same values and stop point, must write the same 512 bytes byte for
  // byte.
  MakeReports(dir, R"([{"path": ")" + (dir / "a.ClimaRep").string() + R"(", "blocks": [{
      "ModelCode": 34, "GasCode": 1, "OilScale": 900, "PhaseStatus": [0, 0, 4, 0, 0],
      "StartDate": [5, 3, 2009, 14, 7, 9], "GasRec": -12345, "VacTime": 1799, "GasInj": 500,
      "Operator": "Ren", "RegNo": "X", "stop_after": "RegNo", "used": 72}]}])");
  EXPECT_EQ(Block(ReadFile(dir / "a.ClimaRep")), block);
}

TEST(ClimadataTest, UsedLengthDecidesHowMuchOfTheTailIsRead) {
  TempDir dir;
  // ShortRegNo and RegNo differ so that the decoded RegNo shows whether the tail was read; the
  // four blocks differ only in where the tail stops.
  const std::string common =
      R"("ShortRegNo": "SHORT", "RegNo": "LONG", "GasRec": 500, "PhaseStatus": [0, 0, 4, 0, 0],
         "StartDate": [1, 1, 2000, 8, 0, 0], "OilInjected": 9, "TailVersion": 2)";
  MakeReports(dir, R"([{"path": ")" + (dir / "a.ClimaRep").string() + R"(", "blocks": [
      {)" + common + R"(, "stop_after": "Operator"},
      {)" + common + R"(, "used": 0},
      {)" + common + R"(, "stop_after": "TailParam4"},
      {)" + common + R"(}]}])");
  std::string file = ReadFile(dir / "a.ClimaRep");

  sClimaRep afterOperator = Decode(Block(file, 0));
  // With the tail cut before RegNo, RegNo falls back to ShortRegNo.
  EXPECT_EQ(afterOperator.RegNo, "SHORT");
  EXPECT_EQ(afterOperator.TailVersion, 1);

  // A used length of 0 drops only the tail: the fixed fields before it are still read.
  sClimaRep usedZero = Decode(Block(file, 1));
  EXPECT_EQ(usedZero.RegNo, "SHORT");
  EXPECT_EQ(usedZero.OilInjected, 0);
  EXPECT_EQ(usedZero.GasRec, 500);
  EXPECT_EQ(usedZero.PhaseStatus[2], 4);
  EXPECT_EQ(usedZero.StartDate.Year, 2000);

  sClimaRep partTail = Decode(Block(file, 2));
  // RegNo is read from the tail but OilInjected, which lies after TailParam4, is not, and
  // TailVersion keeps its default of 1.
  EXPECT_EQ(partTail.RegNo, "LONG");
  EXPECT_EQ(partTail.OilInjected, 0);
  EXPECT_EQ(partTail.TailVersion, 1);

  sClimaRep wholeTail = Decode(Block(file, 3));
  EXPECT_EQ(wholeTail.OilInjected, 9);
  EXPECT_EQ(wholeTail.TailVersion, 2);
}

// Damaged blocks decode into something sound, reading nothing past the block.
TEST(ClimadataTest, DamagedBlocksStayInsideTheBlock) {
  std::vector<uint8_t> zeros(kClimaRepBlockSize, 0);
  sClimaRep empty = Decode(zeros);
  EXPECT_EQ(empty.Maker, "");
  EXPECT_EQ(empty.GasRec, 0);
  EXPECT_EQ(empty.TailVersion, 1);

  // No 0 byte anywhere, used length beyond the block.
  std::vector<uint8_t> noTerminator(kClimaRepBlockSize, 'A');
  // A used length of 0xFFFF = 65535 lies far beyond the 512 bytes of the block.
  noTerminator[510] = 0xFF;
  noTerminator[511] = 0xFF;
  sClimaRep unterminated = Decode(noTerminator);
  // Maker is capped at 25 characters though no 0 byte ends it, and Model then comes out empty.
  EXPECT_EQ(unterminated.Maker, std::string(25, 'A'));
  EXPECT_EQ(unterminated.Model, "");
  EXPECT_EQ(unterminated.RegNo, "");  // the tail never starts: a copy of ShortRegNo
  EXPECT_EQ(unterminated.TailVersion, 1);

  // Long texts that push the fixed fields to the end of the block: exactly
  // what fits is read, and the field that does not fit stays 0.
  std::vector<uint8_t> crowded(kClimaRepBlockSize, 0);
  // Maker runs over 501 bytes and its 0 byte lands at 502, leaving Model, SerNum and Ver one byte
  // each at 503..505 and Param1 at 506..509.
  for (std::size_t i = 1; i < 502; ++i) crowded[i] = 'B';  // Maker; Model, SerNum, Ver empty
  crowded[506] = 0x12;
  crowded[507] = 0x34;
  crowded[508] = 0x56;
  crowded[509] = 0x78;
  crowded[510] = 0xFF;
  crowded[511] = 0xFF;
  // GasCode would fall on byte 510, which holds the used length, so it is not read.
  sClimaRep full = Decode(crowded);
  EXPECT_EQ(full.Maker.size(), 25u);
  EXPECT_EQ(full.Ver, "");
  EXPECT_EQ(full.Param1, 0x12345678u);
  EXPECT_EQ(full.GasCode, 0);

  // A block handed over shorter than 512 bytes is read only as far as it goes.
  std::vector<uint8_t> shortBlock(40, 'C');
  sClimaRep cut;
  // ParseClimaRep is called directly because Decode would read 512 bytes; 0xFFFF as used length
  // shows that reading stops at the 40 bytes given.
  ParseClimaRep(shortBlock, 0xFFFF, cut);
  EXPECT_EQ(cut.Maker, std::string(25, 'C'));
}

TEST(ClimadataTest, Cp1252BecomesUtf8) {
  EXPECT_EQ(Cp1252ToUtf8("plain"), "plain");
  // 0xE9, 0xC0 and 0xFF are the same code points as in Latin-1, while 0x80 to 0x9F hold other
  // characters such as the euro sign.
  EXPECT_EQ(Cp1252ToUtf8("\xE9\xC0\xFF"), "éÀÿ");
  EXPECT_EQ(Cp1252ToUtf8("\x80\x96\x9F"), "€–Ÿ");
  // 0x81 has no character in the code page and becomes U+0081, the control character of the same
  // number.
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "\xC2\x81");
}

TEST(ClimadataTest, FormatsStationSerials) {
  // In the cases, model 33 gets the serial back unchanged, model 30 keeps the blanks around its
  // dashes even with removeBlanks set, and a serial too short for the later parts leaves them
  // empty.
  struct Case {
    int model;
    std::string serial;
    bool removeBlanks;
    std::string expected;
  } cases[] = {
      {34, "091234 56789", false, "710034 - 341209 - 789"},
      {34, "091234 56789", true, "710034-341209-789"},
      {30, "091234 56789", true, "710030 - 341209 - 789"},
      {47, "0912", false, "710047 - 1209 - "},
      {33, "091234 56789", true, "091234 56789"},
      {44, "", false, "710044 -  - "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatClimaSerial(c.model, c.serial, c.removeBlanks), c.expected) << c.serial;
  }
}

}  // namespace
}  // namespace norvia
