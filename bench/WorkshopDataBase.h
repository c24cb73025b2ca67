#pragma once
// The data base of a workshop's ten years of records, which the benchmarks
// work on: 30,000 services (half of them R134a, half R1234yf, from 2010 to
// 2019) and 3,000 residues, purchases and returns each.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/DateTime.h"
#include "records/RecordDates.h"
#include "records/Xml.h"

namespace norvia::bench {

inline constexpr int kServices = 30000;
inline constexpr int kOtherRecords = 3000;

inline sDateTime DateOf(int day, int month, int year, int hour, int minute) {
  sDateTime date = InitialDateTime();
  date.Day = static_cast<uint8_t>(day);
  date.Month = static_cast<uint8_t>(month);
  date.Year = static_cast<uint16_t>(year);
  date.Hour = static_cast<uint8_t>(hour);
  date.Minute = static_cast<uint8_t>(minute);
  return date;
}

// Writes the data base to `path`, or one of another size with the same kinds
// of records over the same ten years; aborts when it cannot.
inline void WriteWorkshopDataBase(const std::string& path, int services = kServices,
                                  int otherRecords = kOtherRecords) {
  TXml xml;
  if (!xml.Open(path)) std::abort();
  const char* gasTypes[] = {"R134a", "R1234yf"};
  for (int i = 0; i < services; ++i) {
    sXmlService s;
    s.ClimaMaker = "Quillmar";
    s.ClimaModel = "Station 4";
    s.ClimaSerNum = "0912AB" + std::to_string(i % 3);
    s.ClimaNReport = std::to_string(i % 100);
    s.ClimaVer = "1.23";
    s.CarMaker = "Fiat";
    s.CarModel = "Punto 1.2";
    s.CarRegNo = "AB" + std::to_string(100000 + i);
    s.CarGasType = gasTypes[i % 2];
    s.CarDesc = "Annual service of the A/C with leak test & new filter";
    s.TechnicianName = "Renée Dupont";
    s.TechnicianLicense = "LIC-7";
    s.TechnicianCat = "II";
    s.cycleStartDateTime = DateOf(1 + i % 28, 1 + (i / 28) % 12, 2010 + i * 10 / services, 8 + i % 10, i % 60);
    s.cycleDuration = DateOf(1, 1, 0, 0, 40);
    s.CycleGasRec = std::to_string(400 + i % 300) + " g";
    s.CycleGasInj = std::to_string(450 + i % 250) + " g";
    s.CycleOilRec = "5 ml";
    s.CycleOilInj = "10 ml";
    s.CycleTracInj = "YES";
    s.CycleVacTime = "20'";
    s.CycleVacTestTime = "300\"";
    xml.AddService(s);
  }
  for (int i = 0; i < otherRecords; ++i) {
    sXmlResidue r;
    r.dateTime = DateOf(1 + i % 28, 1 + (i / 28) % 12, 2010 + i * 10 / otherRecords, 9, 0);
    r.GasType = gasTypes[i % 2];
    r.Gas = std::to_string(1000 + i);
    r.Desc = "stock";
    xml.AddResidue(r);
    xml.AddLoad(r);
    xml.AddUnload(r);
  }
  if (!xml.Save(path)) std::abort();
}

}  // namespace norvia::bench
