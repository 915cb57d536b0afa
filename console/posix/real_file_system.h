// The operating system's files behind the FileSystem interface: what the real programs and the
// tests that need real permissions read and write.
#pragma once

#include "console/file_system.h"

namespace zarb {

FileSystem& realFileSystem();

}  // namespace zarb
