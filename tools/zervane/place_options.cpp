#include "place_options.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "command_options.h"
#include "host_system.h"
#include "radio_events.h"
#include "transfer_watch.h"
#include "zervane/toolkit/constants.hpp"

namespace {

// What the user can do when the layout refuses a value.
std::vector<std::string> LayoutRemedies(const std::string& file) {
  return {"nothing was written; zervane info " + ShellWord(file) + " --rdk shows the layout"};
}

}  // namespace

std::vector<PlaceValue> OptionValues(const std::vector<std::string>& sets,
                                     const std::vector<std::string>& fields) {
  std::vector<PlaceValue> values;
  for (const std::string& set : sets) {
    values.push_back(ParseValue(set, false));
  }
  for (const std::string& field : fields) {
    values.push_back(ParseValue(field, true));
  }
  return values;
}

std::string ValueOption(const PlaceValue& value) {
  return std::string(value.place.field ? "--field " : "--set ") + value.place.text + "=" +
         HexText(value.bytes);
}

std::vector<KeptPlace> KeptPlaces(const std::vector<std::string>& keeps) {
  std::vector<KeptPlace> places;
  for (const std::string& keep : keeps) {
    places.push_back(ParseKept(keep, "--keep " + keep));
  }
  return places;
}

std::unique_ptr<CImageCopy> CopyForRadio(const ImageFile& image, const std::string& address,
                                         bool rdk, const std::vector<PlaceValue>& values,
                                         const std::vector<std::string>& keeps) {
  return MakeImageCopy(image, OptionNumber(address, "--address", kRadioAddressSpace - 1), rdk,
                       values, KeptPlaces(keeps), LayoutRemedies(image.path));
}

std::unique_ptr<CImageCopy> CopyForEdit(const ImageFile& image) {
  return std::make_unique<CImageCopy>(image.ranges, true, image.path, LayoutRemedies(image.path));
}

void KeepRadioBytes(CCodeplug& codeplug, const CRadioTarget& target,
                    const std::vector<std::string>& keeps, const ReportOptions& report,
                    CImageCopy& copy) {
  const std::vector<KeptPlace> places = KeptPlaces(keeps);
  std::vector<ImageRange> ranges = copy.KeptRanges(places);
  ReadRadioRanges(codeplug, target, report, "Reading kept bytes", ranges);
  const std::vector<PlaceValue> kept = copy.PutKept(places, ranges);
  nlohmann::json event = nlohmann::json::object();
  for (size_t i = 0; i < kept.size(); ++i) {
    event[keeps[i]] = HexText(kept[i].bytes);
    if (!report.quiet) {
      std::fprintf(stderr, "zervane: kept the radio's %s: %s\n", keeps[i].c_str(),
                   HexText(kept[i].bytes).c_str());
    }
  }
  SendEvent({{"kept", event}});
}
