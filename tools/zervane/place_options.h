#pragma once
// The copy of a codeplug file a radio gets, as the command line asks for it: the values of
// --set and --field (or a --values row), the places --keep names, and the words that go with
// the layout's refusal of one.
#include <memory>
#include <string>
#include <vector>

#include "codeplug_places.h"

class CCodeplug;
class CRadioTarget;
struct ReportOptions;

// The values of --set and --field.
std::vector<PlaceValue> OptionValues(const std::vector<std::string>& sets,
                                     const std::vector<std::string>& fields);
// "--field ID:L:R:F=HEX" or "--set 0xADDR=HEX": the value as a command line gives it.
std::string ValueOption(const PlaceValue& value);
// The places of the --keep texts.
std::vector<KeptPlace> KeptPlaces(const std::vector<std::string>& keeps);

// The copy of the file a radio gets (from address, --address's text, for a binary image),
// the values put in, every place to keep checked.
std::unique_ptr<CImageCopy> CopyForRadio(const ImageFile& image, const std::string& address,
                                         bool rdk, const std::vector<PlaceValue>& values,
                                         const std::vector<std::string>& keeps);
// A copy of an RDK image's ranges, for edit.
std::unique_ptr<CImageCopy> CopyForEdit(const ImageFile& image);

// Reads the places to keep (--keep texts) from the radio, in a session of their own, puts
// them into its copy, checksums kept, and says what was kept. Failures are the program's.
void KeepRadioBytes(CCodeplug& codeplug, const CRadioTarget& target,
                    const std::vector<std::string>& keeps, const ReportOptions& report,
                    CImageCopy& copy);
