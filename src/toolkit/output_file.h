#pragma once
// A file written for the user (the program's read -o, write --backup, edit -o; Python's
// backup and save). It is checked before any work is done, so a long read never ends in a
// refusal: an existing file is kept unless forced, a directory is refused, and the output is
// never one of the work's input files nor another of its outputs. The bytes go to a new file
// beside the target that takes the target's place only once it is whole, and unforced only
// while nothing stands there; a symbolic link keeps pointing where it did (its target is
// replaced), and a device, a pipe or "-" (standard output) is written directly.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "zervane/toolkit/image_file.hpp"

class COutputFile {
 public:
  // Throws CToolkitError (file) when path may not be written: others are the work's other
  // outputs (null for one not given); forceWords, what the caller asks to force with
  // ("--force", "force=True"), as its messages name it.
  COutputFile(std::string path, bool force, const std::vector<std::string>& inputs = {},
              const std::vector<const COutputFile*>& others = {},
              std::string forceWords = "--force");

  const std::string& Path() const { return m_path; }
  // "-", or a name of the file standard output goes to (/dev/stdout), which is written
  // through standard output as it stands: never replaced, never cut short.
  bool IsStandardOutput() const { return m_standardOutput; }

  // writeTo writes the whole content into the file at the path it is given, throwing
  // CToolkitError when it cannot; the target is then replaced by it, or left as it was
  // when anything fails. A whole file that cannot take the target's place is kept beside
  // it, and the failure names it.
  void Write(const std::function<void(const std::string& path)>& writeTo) const;

 private:
  void Settle(const std::vector<std::string>& inputs);
  bool SharesFileWith(const COutputFile& other) const;
  void ReplaceRegularFile(const std::function<void(const std::string&)>& writeTo) const;
  void WriteStream(const std::function<void(const std::string&)>& writeTo) const;

  std::string m_path;
  std::string m_target;  // the file replaced: m_path with its symbolic links followed
  std::string m_forceWords;
  bool m_replace = false;  // forced: a file standing at the target may be replaced
  bool m_stream = false;   // a device, pipe or standard output, written directly
  bool m_standardOutput = false;
};

// Where a command's closing summary goes: standard output, unless the data itself goes there.
std::FILE* SummaryStream(const COutputFile& output);

// Writes the ranges (a binary file takes one) to the output, which is replaced only once
// all of it is written.
void WriteImageFile(const COutputFile& output, ImageFormat format,
                    const std::vector<ImageRange>& ranges);

struct LayoutPicture;
// The output a picture goes to, checked before any work: a name that is neither .svg nor
// .html is a usage error ("-" is SVG on standard output), then the output-file rules.
COutputFile PictureOutput(const std::string& path, const char* option, bool force,
                          const std::vector<std::string>& inputs);
// SVG or HTML, as the output's name says.
void WritePicture(const LayoutPicture& picture, const COutputFile& output);

// Writes the text whole to the output.
void WriteTextFile(const COutputFile& output, const std::string& text);
