#pragma once
// A codeplug file taken into the codeplug's buffer, as plain image or as RDK image.
#include <memory>
#include <string>

#include "zervane/toolkit/image_file.hpp"
#include "zervane/toolkit/transfer_plan.hpp"

class CCodeplug;

// An S-record file through the codeplug's file loader, a binary image from memory. As an
// RDK image its layout header must parse. Throws CToolkitError (file) when it cannot.
void LoadIntoCodeplug(CCodeplug& codeplug, const ImageFile& image, bool rdk);

// Why image is not an RDK codeplug image, in the numbers of its own header; empty when it is
// one (one range of bytes from address 0 whose layout header parses).
std::string WhyNotRdk(const ImageFile& image);

// "FILE is not an RDK codeplug image: WHY".
std::string NotRdkText(const ImageFile& image, const std::string& why);

// The image as an RDK image in a codeplug of its own, when it is one: one range from address 0
// whose layout header parses. Otherwise nothing, or with required a CToolkitError (file)
// that says why.
std::unique_ptr<CCodeplug> LoadRdkImage(const ImageFile& image, bool required);

// Whether the image is an RDK codeplug: one run of bytes from address 0 whose layout header
// parses and whose layout is as long as the image, as read --rdk reads one. Every command
// that tells one by itself asks this.
bool IsRdkCodeplug(const ImageFile& image);
// Whether a command takes the image as an RDK codeplug: when told so (rdk), or when it is one
// and neither told otherwise (plain) nor placed elsewhere (placed, an address given).
bool TakeAsRdk(const ImageFile& image, bool rdk, bool plain, bool placed);

// What writing the file sends: its bytes at their addresses (from address on when given,
// for a file of one range), with --rdk one run of bytes and then its trailer byte. Throws
// CToolkitError for a file that cannot be written so.
struct FileWrite {
  CTransferPlan plan;
  bool checksumsRight = true;  // an RDK image's section checksums
};
FileWrite PlanFileWrite(ImageFile image, std::optional<uint32_t> address, bool rdk);
