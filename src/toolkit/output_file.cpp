#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "file_system.h"
#include "layout_picture.h"
#include "os/path.h"
#include "zervane/toolkit/error.hpp"

namespace fs = std::filesystem;

namespace {

CToolkitError FileFailure(std::string text, std::vector<std::string> remedies = {}) {
  return CToolkitError(ErrorKind::kFile, std::move(text), std::move(remedies));
}

CToolkitError CannotWrite(const std::string& path, const std::string& cause) {
  return FileFailure("cannot write " + path + ": " + cause);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(os::FilePath(a), os::FilePath(b), error) && !error;
}

void RemoveFile(const std::string& path) {
  std::error_code error;
  fs::remove(os::FilePath(path), error);
}

// Whether a and b name one file, or one place for a file not made yet.
bool SamePlace(const std::string& a, const std::string& b) {
  std::error_code errorA;
  std::error_code errorB;
  return SameFile(a, b) || (fs::weakly_canonical(os::FilePath(a), errorA) ==
                                fs::weakly_canonical(os::FilePath(b), errorB) &&
                            !errorA && !errorB);
}

void CheckNotAnInput(const std::string& path, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (!IsStandardStream(input) && SameFile(path, input)) {
      throw FileFailure(path + " is also the file read: write the output to another file");
    }
  }
}

// The folder must take a new file; a probe made and removed at once says so before the work.
void CheckFolderWritable(const std::string& path, const std::string& target) {
  const fs::path folder = os::FilePath(target).parent_path();
  std::error_code error;
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    throw CannotWrite(path, "there is no folder " + os::FileName(folder));
  }
  const TemporaryFile probe = CreateFileBeside(target);
  if (probe.stream == nullptr) {
    throw CannotWrite(path, std::strerror(errno));
  }
  std::fclose(probe.stream);
  RemoveFile(probe.path);
}

// The path with its symbolic links followed, to where the last one points even when nothing
// is there yet: that is the file written, and the links stay as they are.
std::string FollowLinks(const std::string& path) {
  fs::path at = os::FilePath(path);
  std::error_code error;
  for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(at, error)); ++hop) {
    const fs::path to = fs::read_symlink(at, error);
    if (error) {
      break;
    }
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return os::FileName(at);
}

// The finished file could not take the target's place: it stays beside it, named.
CToolkitError NotPutInPlace(const std::string& path, const std::string& finished, int cause,
                            const std::string& forceWords) {
  if (cause == EEXIST) {
    return FileFailure(path +
                           " was made by something else while this command ran, and is kept: "
                           "what was written for it is in " +
                           finished,
                       {forceWords + " replaces a file that stands there"});
  }
  return FileFailure("cannot put the new " + path + " in place: " + std::strerror(cause) +
                     "; it is kept in " + finished);
}

std::string ReadBack(const std::string& path) {
  std::ifstream in(os::FilePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::FILE* SummaryStream(const COutputFile& output) {
  return output.IsStandardOutput() ? stderr : stdout;
}

COutputFile::COutputFile(std::string path, bool force, const std::vector<std::string>& inputs,
                         const std::vector<const COutputFile*>& others, std::string forceWords)
    : m_path(std::move(path)), m_forceWords(std::move(forceWords)), m_replace(force) {
  Settle(inputs);
  for (const COutputFile* other : others) {
    if (other != nullptr && SharesFileWith(*other)) {
      const std::string named = other->Path() == m_path ? "" : " (" + other->Path() + ")";
      throw FileFailure(m_path + " is also another output of this command" + named +
                        ": give each output a file of its own");
    }
  }
}

// Finds what the path stands for and whether it may be written.
void COutputFile::Settle(const std::vector<std::string>& inputs) {
  if (IsStandardStream(m_path) || IsStandardOutputFile(m_path)) {
    m_stream = true;
    m_standardOutput = true;
    return;
  }
  std::error_code error;
  const fs::file_status status = fs::status(os::FilePath(m_path), error);  // follows symbolic links
  if (fs::is_directory(status)) {
    throw FileFailure(m_path + " is a folder: give the name of a file in it");
  }
  if (fs::exists(status)) {
    CheckNotAnInput(m_path, inputs);
  }
  if (IsDeviceOrPipe(m_path)) {
    m_stream = true;  // a device or a pipe takes the bytes as they come
    m_target = m_path;
    return;
  }
  if (fs::exists(status) && !m_replace) {
    throw FileFailure(m_path + " exists: " + m_forceWords + " replaces it");
  }
  m_target = FollowLinks(m_path);
  CheckFolderWritable(m_path, m_target);
}

bool COutputFile::SharesFileWith(const COutputFile& other) const {
  if (m_standardOutput || other.m_standardOutput) {
    return m_standardOutput == other.m_standardOutput;
  }
  return SamePlace(m_target, other.m_target);
}

void COutputFile::Write(const std::function<void(const std::string& path)>& writeTo) const {
  if (m_stream) {
    WriteStream(writeTo);
  } else {
    ReplaceRegularFile(writeTo);
  }
}

void COutputFile::ReplaceRegularFile(const std::function<void(const std::string&)>& writeTo) const {
  const TemporaryFile partial = CreateFileBeside(m_target);
  if (partial.stream == nullptr) {
    throw CannotWrite(m_path, std::strerror(errno));
  }
  std::fclose(partial.stream);  // the writer opens it by its name
  try {
    writeTo(partial.path);
  } catch (...) {  // whatever stopped the writer, no half-made file stays behind
    RemoveFile(partial.path);
    throw;
  }
  if (!PutFileInPlace(partial.path, m_target, m_replace)) {
    throw NotPutInPlace(m_path, partial.path, errno, m_forceWords);
  }
}

// The content is made in a file of its own first, since the writers need one, then copied.
void COutputFile::WriteStream(const std::function<void(const std::string&)>& writeTo) const {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);  // its variable may name none
  if (error) {
    throw CannotWrite(m_path,
                      "the system's folder for temporary files cannot be used: " + error.message());
  }
  const std::string scratchBeside = os::FileName(temporary / "zervane-output");
  const TemporaryFile scratch = CreateFileBeside(scratchBeside);
  if (scratch.stream == nullptr) {
    throw CannotWrite(m_path, std::strerror(errno));
  }
  std::fclose(scratch.stream);
  std::string content;
  try {
    writeTo(scratch.path);
    content = ReadBack(scratch.path);
  } catch (...) {  // whatever stopped the writer, no half-made file stays behind
    RemoveFile(scratch.path);
    throw;
  }
  RemoveFile(scratch.path);
  std::FILE* out = stdout;
  if (m_standardOutput) {
    SetBinaryMode(StandardStream::kOutput);
  } else {
    out = os::OpenStream(m_target, "wb");
    if (out == nullptr) {
      throw CannotWrite(m_path, std::strerror(errno));
    }
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size() &&
                       std::fflush(out) == 0;
  const int cause = errno;
  if (out != stdout) {
    std::fclose(out);
  }
  if (!written) {
    throw CannotWrite(m_path, std::strerror(cause));
  }
}

void WriteImageFile(const COutputFile& output, ImageFormat format,
                    const std::vector<ImageRange>& ranges) {
  output.Write(
      [&](const std::string& path) { WriteImageFile(output.Path(), path, format, ranges); });
}

COutputFile PictureOutput(const std::string& path, const char* option, bool force,
                          const std::vector<std::string>& inputs) {
  if (!IsPictureName(path)) {
    throw CToolkitError(ErrorKind::kUsage, std::string(option) + " " + path +
                                               ": name an .svg or .html file (- writes SVG to "
                                               "standard output)");
  }
  return COutputFile(path, force, inputs);
}

void WritePicture(const LayoutPicture& picture, const COutputFile& output) {
  WriteTextFile(output, PictureDocument(picture, output.Path()));
}

void WriteTextFile(const COutputFile& output, const std::string& text) {
  output.Write([&](const std::string& path) {
    std::ofstream file(os::FilePath(path), std::ios::binary);
    file << text;
    file.close();
    if (!file) {
      throw CannotWrite(output.Path(), std::strerror(errno));
    }
  });
}
