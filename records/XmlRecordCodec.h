#pragma once
// Readers and writers between one element of the data base and one record.
// A writer sets every attribute of its record in the file's order; a reader
// reads each of them, a missing attribute as empty text, and fills the
// display texts of dates with the user's patterns.
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "records/XmlRecords.h"

namespace norvia {

int32_t ReadGlobal(pugi::xml_node node);  // PatchRev
void WriteGlobal(pugi::xml_node node, int32_t patchRev);
void ReadGarage(pugi::xml_node node, sXmlGarage& garage);
void WriteGarage(pugi::xml_node node, const sXmlGarage& garage);

// `fresh`: the element was just created and has no attributes yet.
void ReadGasType(pugi::xml_node node, sXmlGasType& record);
void WriteGasType(pugi::xml_node node, const sXmlGasType& record, bool fresh);
void ReadClima(pugi::xml_node node, sXmlClima& record);
void WriteClima(pugi::xml_node node, const sXmlClima& record, bool fresh);
void ReadTechnician(pugi::xml_node node, sXmlTechnician& record);
void WriteTechnician(pugi::xml_node node, const sXmlTechnician& record, bool fresh);
// Residues, purchases (loads) and returns (unloads) share one layout.
void ReadResidue(pugi::xml_node node, sXmlResidue& record);
void WriteResidue(pugi::xml_node node, const sXmlResidue& record, bool fresh);
void ReadService(pugi::xml_node node, sXmlService& record);
void WriteService(pugi::xml_node node, const sXmlService& record, bool fresh);

// The names of the attributes that a save or a change of a record writes to
// an element of the section (its GLOBAL or GARAGE element, or a record of a
// list or record section), in the order written; none for other numbers.
std::vector<std::string> WrittenAttributeNames(int section);

// The display texts of a residue or service from its dates.
void FillDisplayTexts(sXmlResidue& record);
void FillDisplayTexts(sXmlService& record);

}  // namespace norvia
