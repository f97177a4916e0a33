#pragma once
// Reading a project: the envelope, the document root and the document's resource manager.
//
// Envelope (little-endian): version string (archive string; a project file must hold exactly
// "QTZ v 5.0.0"), u32 reserved (ignored), the root record (class name not compared; body: see
// DS_SlideShow_Light), the resource-manager record (class name not compared; body: see
// DS_DocResManager). The root is read while the thread's previous resource manager is still current;
// then that manager is deleted and the new one becomes the thread's current document. Device-losable
// objects built during the read join the new manager once it is installed (LosableReadScope).
//
// Errors are thrown: kCannotOpenSource (a plain uint32_t) when the source cannot be opened, DS_Error
// for a refused extension, another version, and data that ends early or does not hold together (a count
// the data cannot hold, a truncated record). Nothing is shown here; LastLoadFailure tells why, for stderr.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "document/slide_show.h"
#include "platform/sys/strings.h"

class ResourceBuffer;

// The loader's exception: a wide message, thrown by value.
struct DS_Error {
  qvk_string message;
};

inline constexpr uint32_t kCannotOpenSource = 0x8200000B;
inline constexpr char16_t kProjectVersionString[] = u"QTZ v 5.0.0";
inline constexpr char16_t kUnsupportedFormatMessage[] = u"Cannot open file: Format is not supported.";
inline constexpr char16_t kOutdatedFormatMessage[] =
    u"Cannot open file: Outdated file format.\nPlease resave the project file with Lumivane 3.4.21";
inline constexpr char16_t kWrongFormatMessage[] = u"Cannot open file: Wrong file format.";

// Reads the project file at `path`. The authoring product's own extension ".qyz" (any case) is
// refused once the file has opened. The file is closed on every path.
std::unique_ptr<DS_SlideShow_Light> LoadProjectFile(const qvk_string& path);

// Reads a project from memory (the program's embedded project): the version string is read but not
// compared.
std::unique_ptr<DS_SlideShow_Light> LoadProjectFromMemory(std::span<const uint8_t> bytes);

// Why the last load on this thread failed, in one line that names the source (a file's path as given)
// and the reason: the system's word for a file that cannot be opened or read, a directory, the refused
// extension, the version string found, the first unknown class name, the byte offset where the data
// failed and the record being read there. Empty once a load succeeded.
const std::string& LastLoadFailure();

// The shared reader of both: the envelope from `source`, comparing the version when asked.
std::unique_ptr<DS_SlideShow_Light> ReadProject(ResourceBuffer& source, bool compareVersion);
